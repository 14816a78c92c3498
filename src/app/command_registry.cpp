#include "app/audit.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"
#include "app/workspaces.hpp"
#include "credentials/policy_commands.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
    register_settings_commands(dispatcher);
    register_audit_commands(dispatcher);
    register_workspace_commands(dispatcher);
    register_policy_commands(dispatcher);
}

}  // namespace orvane
