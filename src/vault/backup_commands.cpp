#include "vault/backup_commands.hpp"

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "vault/backup_service.hpp"
#include "vault/vault_commands.hpp"

namespace orvane::vault {
namespace {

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
    dispatcher.add(
        {"backup_create", app::RunMode::Spawned},
        [](app::CommandCall& call, const app::BackupPasswordArgs& args) -> Result<json::Value> {
            return path_answer(backup_create(call.state(), call.platform(), args.backup_password));
        });
    dispatcher.add({"backup_pick_file", app::RunMode::Spawned},
                   [](app::CommandCall& call) -> Result<json::Value> {
                       return path_answer(backup_pick_file(call.state(), call.platform()));
                   });
    dispatcher.add(
        {"backup_preview", app::RunMode::Inline},
        [](app::CommandCall& call, const app::BackupPasswordArgs& args) -> Result<json::Value> {
            return preview_answer(read_backup_preview(call.state(), args.backup_password));
        });
    dispatcher.add(
        {"backup_restore", app::RunMode::Inline},
        [](app::CommandCall& call, const app::BackupPasswordArgs& args) -> Result<json::Value> {
            return preview_answer(
                backup_restore(call.state(), call.platform(), args.backup_password));
        });
}

}  // namespace orvane::vault
