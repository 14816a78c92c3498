#include "accounts/sso_commands.hpp"

#include "accounts/sso_complete.hpp"
#include "accounts/sso_flow.hpp"
#include "app/dispatcher.hpp"
#include "store/account_records.hpp"

namespace orvane::accounts {

void register_sso_commands(app::Dispatcher& dispatcher) {
    dispatcher.register_command("sso_start", [](app::CommandCall& call) -> Result<json::Value> {
        auto start_url = call.arg<std::string>("startUrl");
        auto sso_region = call.arg<std::string>("ssoRegion");
        ORVANE_TRY_ASSIGN(auto authorization,
                          sso_start(call.state(), call.platform(), start_url, sso_region));
        return to_value(authorization);
    });
    dispatcher.register_command("sso_poll", [](app::CommandCall& call) -> Result<json::Value> {
        auto flow_id = call.arg<std::string>("flowId");
        ORVANE_TRY_ASSIGN(auto status, sso_poll(call.state().sso_flows, flow_id));
        return json::Value(sso_poll_word(status));
    });
    dispatcher.register_command("sso_cancel", [](app::CommandCall& call) -> Result<json::Value> {
        auto flow_id = call.arg<std::string>("flowId");
        sso_cancel(call.state().sso_flows, flow_id);
        return json::Value();
    });
    dispatcher.register_command("sso_accounts", [](app::CommandCall& call) -> Result<json::Value> {
        auto flow_id = call.arg<std::string>("flowId");
        ORVANE_TRY_ASSIGN(auto accounts, sso_accounts(call.state().sso_flows, flow_id));
        json::Value out = json::Value::array();
        for (const auto& account : accounts) out.push_back(to_value(account));
        return out;
    });
    dispatcher.register_command("sso_complete", [](app::CommandCall& call) -> Result<json::Value> {
        auto input = call.arg<SsoCompleteInput>("input");
        ORVANE_TRY_ASSIGN(auto account, sso_complete(call.state(), input));
        return store::serialize_aws_account(account);
    });
}

}  // namespace orvane::accounts
