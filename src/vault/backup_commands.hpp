#pragma once
// Registers the backup commands: backup_create, backup_pick_file, backup_preview and
// backup_restore.

namespace orvane {
class Dispatcher;
}

namespace orvane::vault {

void register_backup_commands(Dispatcher& dispatcher);

}  // namespace orvane::vault
