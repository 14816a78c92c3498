// The boundaries_list command body. It lives apart from list_boundaries so that the listing
// links on its own while the account session it needs is opened elsewhere.

#include <string>

#include "app/dispatcher.hpp"
#include "aws/iam_api.hpp"
#include "credentials/boundaries.hpp"

namespace orvane {

// Opens the account's session: loads the record, obtains the session (vault unlocked) and
// verifies with STS that the identity belongs to the recorded account.
Result<aws::AccountSession> open_account_session(AppState& state, const std::string& account_pk);

void register_boundaries_commands(Dispatcher& dispatcher) {
    dispatcher.register_command("boundaries_list", [](CommandCall& call) -> Result<json::Value> {
        const auto account_pk = call.arg<std::string>("accountPk");
        ORVANE_TRY_ASSIGN(auto session, open_account_session(call.state(), account_pk));
        auto iam = aws::make_iam_api(session);
        return list_boundaries(*iam);
    });
}

}  // namespace orvane
