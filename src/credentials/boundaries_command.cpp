// The boundaries_list command body: open the account (identity verified), then list its
// customer-managed policies.

#include <string>
#include <vector>

#include "accounts/identity.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "credentials/boundaries.hpp"
#include "iam/iam_api.hpp"

namespace orvane::credentials {

void register_boundaries_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"boundaries_list", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const app::AccountPkArgs& args) -> Result<std::vector<BoundaryPolicy>> {
                       const auto account_pk = args.account_pk;
                       ORVANE_TRY_ASSIGN(auto verified,
                                         accounts::open_account_session(call.state(), account_pk));
                       auto iam = iam::make_iam_api(verified.session);
                       return list_boundaries(*iam);
                   });
}

}  // namespace orvane::credentials
