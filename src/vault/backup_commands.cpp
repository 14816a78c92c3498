#include "vault/backup_commands.hpp"

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "vault/backup_service.hpp"
#include "vault/vault_commands.hpp"

namespace orvane::vault {

void register_backup_commands(app::Dispatcher& dispatcher) {
    // The two dialog commands are spawned: their bodies wait for the dialog on a worker.
    dispatcher.add({"backup_create", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const app::BackupPasswordArgs& args) -> Result<std::optional<std::string>> {
                       return backup_create(call.state(), call.platform(), args.backup_password);
                   });
    dispatcher.add({"backup_pick_file", app::RunMode::Spawned},
                   [](app::CommandCall& call) -> Result<std::optional<std::string>> {
                       return backup_pick_file(call.state(), call.platform());
                   });
    dispatcher.add(
        {"backup_preview", app::RunMode::Inline},
        [](app::CommandCall& call, const app::BackupPasswordArgs& args) -> Result<BackupPreview> {
            return read_backup_preview(call.state(), args.backup_password);
        });
    dispatcher.add(
        {"backup_restore", app::RunMode::Inline},
        [](app::CommandCall& call, const app::BackupPasswordArgs& args) -> Result<BackupPreview> {
            return backup_restore(call.state(), call.platform(), args.backup_password);
        });
}

}  // namespace orvane::vault
