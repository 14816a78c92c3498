// The boundaries_list command body: open the account (identity verified), then list its
// customer-managed policies.

#include <string>

#include "app/dispatcher.hpp"
#include "aws/iam_api.hpp"
#include "credentials/boundaries.hpp"

// The account sessions arrive with the accounts subsystem; until its header is in the tree the
// command keeps no body and the dispatcher answers it as unknown.
#if __has_include("aws/identity.hpp")
#include "aws/identity.hpp"
#define ORVANE_HAS_ACCOUNT_SESSIONS 1
#endif

namespace orvane {

void register_boundaries_commands([[maybe_unused]] Dispatcher& dispatcher) {
#ifdef ORVANE_HAS_ACCOUNT_SESSIONS
    dispatcher.register_command("boundaries_list", [](CommandCall& call) -> Result<json::Value> {
        const auto account_pk = call.arg<std::string>("accountPk");
        ORVANE_TRY_ASSIGN(auto verified, aws::open_account_session(call.state(), account_pk));
        auto iam = aws::make_iam_api(verified.session);
        return list_boundaries(*iam);
    });
#endif
}

}  // namespace orvane
