// The boundaries_list command body: open the account (identity verified), then list its
// customer-managed policies.

#include <string>

#include "accounts/identity.hpp"
#include "app/dispatcher.hpp"
#include "credentials/boundaries.hpp"
#include "iam/iam_api.hpp"

namespace orvane::credentials {

void register_boundaries_commands(app::Dispatcher& dispatcher) {
    dispatcher.register_command(
        "boundaries_list", [](app::CommandCall& call) -> Result<json::Value> {
            const auto account_pk = call.arg<std::string>("accountPk");
            ORVANE_TRY_ASSIGN(auto verified,
                              accounts::open_account_session(call.state(), account_pk));
            auto iam = iam::make_iam_api(verified.session);
            return list_boundaries(*iam);
        });
}

}  // namespace orvane::credentials
