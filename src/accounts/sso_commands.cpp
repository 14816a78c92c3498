/*
 * Registers the five IAM Identity Center sign-in commands with the dispatcher. Each is a lambda
 * that unpacks its arguments and forwards them to the flow or completion function. All of them
 * share the pending-flow map in the app state, so the flow id that sso_start returns is what the
 * other four take.
 */
#include "accounts/sso_commands.hpp"

#include "accounts/sso_complete.hpp"
#include "accounts/sso_flow.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "store/account_records.hpp"

namespace orvane::accounts {

namespace {

// The completion arguments arrive as one object under the key "input" rather than as separate
// top-level fields.
struct SsoCompleteArgs {
    SsoCompleteInput input;
};
constexpr auto describe(const SsoCompleteArgs*) {
    return json::record<SsoCompleteArgs>("SsoCompleteArgs",
                                         json::field("input", &SsoCompleteArgs::input));
}

}  // namespace

void register_sso_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"sso_start", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const app::SsoStartArgs& args) -> Result<SsoDeviceAuthorization> {
                       return sso_start(call.state(), call.platform(), args.start_url,
                                        args.sso_region);
                   });
    dispatcher.add(
        {"sso_poll", app::RunMode::Spawned},
        [](app::CommandCall& call, const app::FlowIdArgs& args) -> Result<SsoPollStatus> {
            return sso_poll(call.state().sso_flows, args.flow_id);
        });
    // Unlike the others, cancel runs inline. It makes no AWS call: it only removes the map entry,
    // and it answers null whether or not the flow existed.
    dispatcher.add({"sso_cancel", app::RunMode::Inline},
                   [](app::CommandCall& call, const app::FlowIdArgs& args) -> Result<json::Null> {
                       sso_cancel(call.state().sso_flows, args.flow_id);
                       return json::Null{};
                   });
    dispatcher.add({"sso_accounts", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const app::FlowIdArgs& args) -> Result<std::vector<SsoAccountRoles>> {
                       return sso_accounts(call.state().sso_flows, args.flow_id);
                   });
    dispatcher.add(
        {"sso_complete", app::RunMode::Spawned},
        [](app::CommandCall& call, const SsoCompleteArgs& args) -> Result<store::AwsAccount> {
            return sso_complete(call.state(), args.input);
        });
}

}  // namespace orvane::accounts
