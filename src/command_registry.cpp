#include "command_registry.hpp"

#include "accounts/accounts_commands.hpp"
#include "accounts/sso_commands.hpp"
#include "app/audit.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"
#include "app/workspaces.hpp"
#include "credentials/boundaries.hpp"
#include "credentials/credential_cleanup.hpp"
#include "credentials/credential_commands.hpp"
#include "credentials/key_commands.hpp"
#include "credentials/key_rotation.hpp"
#include "credentials/policy_change_preview.hpp"
#include "credentials/policy_commands.hpp"
#include "credentials/provision_commands.hpp"
#include "vault/backup_commands.hpp"
#include "vault/vault_commands.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
    register_settings_commands(dispatcher);
    register_audit_commands(dispatcher);
    register_workspace_commands(dispatcher);
    vault::register_vault_commands(dispatcher);
    register_policy_commands(dispatcher);
    register_boundaries_commands(dispatcher);
    register_credential_commands(dispatcher);
    register_provisioning_commands(dispatcher);
    register_cleanup_commands(dispatcher);
    register_rotation_commands(dispatcher);
    register_key_commands(dispatcher);
    register_policy_change_preview(dispatcher);
    aws::register_account_commands(dispatcher);
    aws::register_sso_commands(dispatcher);
    vault::register_backup_commands(dispatcher);
}

}  // namespace orvane
