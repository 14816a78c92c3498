#include "command_registry.hpp"

#include <array>

#include "accounts/account_connect.hpp"
#include "accounts/accounts_commands.hpp"
#include "accounts/sso_commands.hpp"
#include "accounts/sso_complete.hpp"
#include "app/audit.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "app/workspaces.hpp"
#include "credentials/boundaries.hpp"
#include "credentials/credential_cleanup.hpp"
#include "credentials/credential_commands.hpp"
#include "credentials/key_commands.hpp"
#include "credentials/key_rotation.hpp"
#include "credentials/policy_change_preview.hpp"
#include "credentials/policy_commands.hpp"
#include "credentials/provision_commands.hpp"
#include "insights/bucket_commands.hpp"
#include "insights/credential_lint.hpp"
#include "insights/dashboard.hpp"
#include "insights/export_commands.hpp"
#include "insights/export_format.hpp"
#include "insights/reconcile_sweep.hpp"
#include "insights/trail_activity.hpp"
#include "store/credential_records.hpp"
#include "store/policy_config.hpp"
#include "store/workspace_record.hpp"
#include "vault/backup_commands.hpp"
#include "vault/backup_service.hpp"
#include "vault/vault_commands.hpp"

namespace orvane {

void register_all_commands(app::Dispatcher& dispatcher) {
    app::register_settings_commands(dispatcher);
    app::register_audit_commands(dispatcher);
    app::register_workspace_commands(dispatcher);
    vault::register_vault_commands(dispatcher);
    credentials::register_policy_commands(dispatcher);
    credentials::register_boundaries_commands(dispatcher);
    credentials::register_credential_commands(dispatcher);
    credentials::register_provisioning_commands(dispatcher);
    credentials::register_cleanup_commands(dispatcher);
    credentials::register_rotation_commands(dispatcher);
    credentials::register_key_commands(dispatcher);
    credentials::register_policy_change_preview(dispatcher);
    accounts::register_account_commands(dispatcher);
    accounts::register_sso_commands(dispatcher);
    vault::register_backup_commands(dispatcher);
    insights::register_bucket_commands(dispatcher);
    insights::register_dashboard_commands(dispatcher);
    insights::register_reconcile_commands(dispatcher);
    insights::register_lint_commands(dispatcher);
    insights::register_trail_commands(dispatcher);
    insights::register_export_commands(dispatcher);
}

app::SweepRunner scheduled_sweep_runner() {
    return insights::reconcile_sweep_runner();
}

namespace {

constexpr std::array kEvents{
    app::kVaultLocked.spec(),
    insights::kReconcileComplete.spec(),
    vault::kDataRestored.spec(),
};

}  // namespace

std::span<const app::EventSpec> program_events() {
    return kEvents;
}

}  // namespace orvane
