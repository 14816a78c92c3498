#include "credentials/policy_commands.hpp"

#include <string>
#include <utility>

#include "app/dispatcher.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/policy_document.hpp"
#include "credentials/policy_update.hpp"
#include "credentials/s3_actions.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

void register_policy_commands(app::Dispatcher& dispatcher) {
    dispatcher.register_command(
        "policy_preview", [](app::CommandCall& call) -> Result<json::Value> {
            // A request the reader refuses is the framework's plain-text argument rejection.
            auto config = call.arg<store::PolicyConfig>("config");
            ORVANE_TRY_ASSIGN(PolicyPreview preview, build_policy_document(std::move(config)));
            return write_policy_preview(preview);
        });
    dispatcher.register_command("policy_actions", [](app::CommandCall&) -> Result<json::Value> {
        return write_s3_action_catalogue();
    });
    dispatcher.register_command("policy_templates", [](app::CommandCall&) -> Result<json::Value> {
        return write_policy_templates();
    });
    dispatcher.register_command("policy_update", [](app::CommandCall& call) -> Result<json::Value> {
        const auto id = call.arg<std::string>("id");
        auto config = call.arg<store::PolicyConfig>("config");
        PolicyUpdateChoices choices;
        choices.acknowledge_widening = call.arg<bool>("acknowledgeWidening");
        choices.overwrite_drift = call.arg<bool>("overwriteDrift");
        ORVANE_TRY_ASSIGN(auto record,
                          update_credential_policy(call.state(), id, std::move(config), choices));
        return credential_to_value(record);
    });
    dispatcher.register_command(
        "policy_adopt_remote", [](app::CommandCall& call) -> Result<json::Value> {
            const auto id = call.arg<std::string>("id");
            ORVANE_TRY_ASSIGN(auto record, adopt_remote_policy(call.state(), id));
            return credential_to_value(record);
        });
}

}  // namespace orvane::credentials
