#include "vault/vault_commands.hpp"

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "base/secret.hpp"
#include "vault/password_strength.hpp"
#include "vault/vault_service.hpp"

namespace orvane::vault {
namespace {

Result<json::Value> status_answer(app::AppState& state) {
    ORVANE_TRY_ASSIGN(const VaultStatus status, vault_status_of(state));
    return to_json(status);
}

Result<json::Value> status_answer(Result<VaultStatus> status) {
    if (!status)
        return std::move(status).error();
    return to_json(status.value());
}

Result<json::Value> biometric_unavailable(app::CommandCall&) {
    return AppError::unsupported(std::string(kBiometricUnavailable));
}

// Passwords are read straight into buffers that are wiped on every path out of the command;
// the intermediate text is wiped too, inline buffer included.
std::optional<json::Error> read_password(const json::Value& value, SecretString& out) {
    std::string text;
    auto error = json::read(value, text);
    if (!error)
        out = SecretString(std::string_view(text));
    secure_zero(text.data(), text.capacity());
    return error;
}

}  // namespace

SecretString password_arg(app::CommandCall& call, std::string_view key) {
    return call.arg_with<SecretString>(key, read_password);
}

void register_vault_commands(app::Dispatcher& dispatcher) {
    dispatcher.register_command("vault_status", [](app::CommandCall& call) -> Result<json::Value> {
        return status_answer(call.state());
    });
    dispatcher.register_command("vault_initialize",
                                [](app::CommandCall& call) -> Result<json::Value> {
                                    const SecretString password = password_arg(call, "password");
                                    ORVANE_TRY(initialize_vault(call.state(), password));
                                    return status_answer(call.state());
                                });
    dispatcher.register_command("vault_unlock", [](app::CommandCall& call) -> Result<json::Value> {
        const SecretString password = password_arg(call, "password");
        ORVANE_TRY(unlock_vault(call.state(), password));
        return status_answer(call.state());
    });
    dispatcher.register_command("vault_lock", [](app::CommandCall& call) -> Result<json::Value> {
        return status_answer(lock_vault_and_report(call.state(), call.platform()));
    });
    dispatcher.register_command("vault_touch", [](app::CommandCall& call) -> Result<json::Value> {
        app::touch_activity(call.state().vault);
        return json::Value(nullptr);
    });
    dispatcher.register_command(
        "vault_change_password", [](app::CommandCall& call) -> Result<json::Value> {
            const SecretString current = password_arg(call, "currentPassword");
            const SecretString next = password_arg(call, "newPassword");
            ORVANE_TRY(change_master_password(call.state(), current, next));
            return json::Value(nullptr);
        });
    dispatcher.register_command("vault_password_strength",
                                [](app::CommandCall& call) -> Result<json::Value> {
                                    const SecretString password = password_arg(call, "password");
                                    return to_json(evaluate_password_strength(password.view()));
                                });
    dispatcher.register_command("biometric_enable", biometric_unavailable);
    dispatcher.register_command(
        "biometric_disable", [](app::CommandCall& call) -> Result<json::Value> {
            return status_answer(disable_biometric(call.state(), call.platform()));
        });
    dispatcher.register_command("biometric_unlock", biometric_unavailable);
}

}  // namespace orvane::vault
