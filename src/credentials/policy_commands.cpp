#include "credentials/policy_commands.hpp"

#include "app/dispatcher.hpp"
#include "credentials/policy_document.hpp"
#include "credentials/s3_actions.hpp"
#include "store/policy_config.hpp"

namespace orvane {

void register_policy_commands(Dispatcher& dispatcher) {
    dispatcher.register_command("policy_preview", [](CommandCall& call) -> Result<json::Value> {
        // A request the reader refuses is the framework's plain-text argument rejection.
        auto config = call.arg<PolicyConfig>("config");
        ORVANE_TRY_ASSIGN(PolicyPreview preview, build_policy_document(std::move(config)));
        return write_policy_preview(preview);
    });
    dispatcher.register_command("policy_actions", [](CommandCall&) -> Result<json::Value> {
        return write_s3_action_catalogue();
    });
    dispatcher.register_command("policy_templates", [](CommandCall&) -> Result<json::Value> {
        return write_policy_templates();
    });
}

}  // namespace orvane
