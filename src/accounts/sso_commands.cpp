#include "accounts/sso_commands.hpp"

#include "accounts/sso_complete.hpp"
#include "accounts/sso_flow.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "store/account_records.hpp"

namespace orvane::accounts {

namespace {

struct SsoCompleteArgs {
    SsoCompleteInput input;
};
constexpr auto describe(const SsoCompleteArgs*) {
    return json::record<SsoCompleteArgs>("SsoCompleteArgs",
                                         json::field("input", &SsoCompleteArgs::input));
}

}  // namespace

void register_sso_commands(app::Dispatcher& dispatcher) {
    dispatcher.add(
        {"sso_start", app::RunMode::Spawned},
        [](app::CommandCall& call, const app::SsoStartArgs& args) -> Result<json::Value> {
            auto start_url = args.start_url;
            auto sso_region = args.sso_region;
            ORVANE_TRY_ASSIGN(auto authorization,
                              sso_start(call.state(), call.platform(), start_url, sso_region));
            return to_value(authorization);
        });
    dispatcher.add({"sso_poll", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::FlowIdArgs& args) -> Result<json::Value> {
                       auto flow_id = args.flow_id;
                       ORVANE_TRY_ASSIGN(auto status, sso_poll(call.state().sso_flows, flow_id));
                       return json::Value(sso_poll_word(status));
                   });
    dispatcher.add({"sso_cancel", app::RunMode::Inline},
                   [](app::CommandCall& call, const app::FlowIdArgs& args) -> Result<json::Value> {
                       auto flow_id = args.flow_id;
                       sso_cancel(call.state().sso_flows, flow_id);
                       return json::Value();
                   });
    dispatcher.add({"sso_accounts", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::FlowIdArgs& args) -> Result<json::Value> {
                       auto flow_id = args.flow_id;
                       ORVANE_TRY_ASSIGN(auto accounts,
                                         sso_accounts(call.state().sso_flows, flow_id));
                       json::Value out = json::Value::array();
                       for (const auto& account : accounts) out.push_back(to_value(account));
                       return out;
                   });
    dispatcher.add({"sso_complete", app::RunMode::Spawned},
                   [](app::CommandCall& call, const SsoCompleteArgs& args) -> Result<json::Value> {
                       auto input = args.input;
                       ORVANE_TRY_ASSIGN(auto account, sso_complete(call.state(), input));
                       return store::serialize_aws_account(account);
                   });
}

}  // namespace orvane::accounts
