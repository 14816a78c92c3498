#include "vault/backup_commands.hpp"

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "vault/backup_service.hpp"
#include "vault/vault_commands.hpp"

namespace orvane::vault {
namespace {

constexpr std::string_view kBackupPasswordKey = "backupPassword";

Result<json::Value> path_answer(Result<std::optional<std::string>> path) {
    if (!path)
        return std::move(path).error();
    return json::Value(path.value());
}

Result<json::Value> preview_answer(Result<BackupPreview> preview) {
    if (!preview)
        return std::move(preview).error();
    return serialize_backup_preview(preview.value());
}

}  // namespace

void register_backup_commands(app::Dispatcher& dispatcher) {
    // The two dialog commands are spawned: their bodies wait for the dialog on a worker.
    dispatcher.register_command("backup_create", [](app::CommandCall& call) -> Result<json::Value> {
        return path_answer(
            backup_create(call.state(), call.platform(), password_arg(call, kBackupPasswordKey)));
    });
    dispatcher.register_command(
        "backup_pick_file", [](app::CommandCall& call) -> Result<json::Value> {
            return path_answer(backup_pick_file(call.state(), call.platform()));
        });
    dispatcher.register_command(
        "backup_preview", [](app::CommandCall& call) -> Result<json::Value> {
            const SecretString password = password_arg(call, kBackupPasswordKey);
            return preview_answer(read_backup_preview(call.state(), password));
        });
    dispatcher.register_command(
        "backup_restore", [](app::CommandCall& call) -> Result<json::Value> {
            const SecretString password = password_arg(call, kBackupPasswordKey);
            return preview_answer(backup_restore(call.state(), call.platform(), password));
        });
}

}  // namespace orvane::vault
