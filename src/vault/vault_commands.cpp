/*
 * Binds each vault command name to a handler that delegates to the vault service. Most answer with
 * the vault's status after the action, so the caller sees the resulting state in the same reply.
 * The commands that only change something (touch, password change) answer null. biometric_enable
 * and biometric_unlock both map to a handler that always fails with unsupported.
 */
#include "vault/vault_commands.hpp"

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "base/secret.hpp"
#include "vault/password_strength.hpp"
#include "vault/vault_service.hpp"

namespace orvane::vault {
namespace {

// Neither command can succeed in this build; their answer would be the vault's status, as the
// other biometric command's is.
Result<VaultStatus> biometric_unavailable(app::CommandCall&) {
    // Returns before the state is looked at. The text is kBiometricUnavailable.
    return AppError::unsupported(std::string(kBiometricUnavailable));
}

}  // namespace

void register_vault_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"vault_status", app::RunMode::Inline},
                   [](app::CommandCall& call) -> Result<VaultStatus> {
                       return vault_status_of(call.state());
                   });
    dispatcher.add(
        {"vault_initialize", app::RunMode::Inline},
        [](app::CommandCall& call, const app::PasswordArgs& args) -> Result<VaultStatus> {
            // When initialisation fails, its error is the reply and no status is read.
            ORVANE_TRY(initialize_vault(call.state(), args.password));
            return vault_status_of(call.state());
        });
    dispatcher.add(
        {"vault_unlock", app::RunMode::Inline},
        [](app::CommandCall& call, const app::PasswordArgs& args) -> Result<VaultStatus> {
            ORVANE_TRY(unlock_vault(call.state(), args.password));
            return vault_status_of(call.state());
        });
    dispatcher.add({"vault_lock", app::RunMode::Inline},
                   [](app::CommandCall& call) -> Result<VaultStatus> {
                       // Locks even when already locked, then reports the status afterwards.
                       return lock_vault_and_report(call.state(), call.platform());
                   });
    dispatcher.add({"vault_touch", app::RunMode::Inline, app::Needs::State, app::Cost::Light},
                   [](app::CommandCall& call) -> Result<json::Null> {
                       // Only refreshes the activity time. Declared with Needs::State and
                       // Cost::Light.
                       touch_activity(call.state().vault);
                       return json::Null{};
                   });
    dispatcher.add(
        {"vault_change_password", app::RunMode::Inline},
        [](app::CommandCall& call, const app::ChangePasswordArgs& args) -> Result<json::Null> {
            // The current password is proven before the new one is judged. Success answers null
            // rather than the status.
            ORVANE_TRY(
                change_master_password(call.state(), args.current_password, args.new_password));
            return json::Null{};
        });
    dispatcher.add(
        {"vault_password_strength", app::RunMode::Inline, app::Needs::Nothing},
        [](app::CommandCall&, const app::PasswordArgs& args) -> Result<PasswordStrength> {
            // Judges the password without touching any state, matching its Needs::Nothing
            // declaration.
            return evaluate_password_strength(args.password.view());
        });
    dispatcher.add({"biometric_enable", app::RunMode::Inline}, biometric_unavailable);
    dispatcher.add({"biometric_disable", app::RunMode::Inline},
                   [](app::CommandCall& call) -> Result<VaultStatus> {
                       // Unlike enabling, disabling still runs: it deletes the keychain item, the
                       // wrap setting and the setting flag.
                       return disable_biometric(call.state(), call.platform());
                   });
    // Registered as Spawned, yet it fails at once like biometric_enable.
    dispatcher.add({"biometric_unlock", app::RunMode::Spawned}, biometric_unavailable);
}

}  // namespace orvane::vault
