#pragma once
// Registers the backup commands: backup_create, backup_pick_file, backup_preview and
// backup_restore.

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::vault {

void register_backup_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::vault
