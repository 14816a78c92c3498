#pragma once
// Backups against the store: creating one (a consistent snapshot sealed under a backup
// password and saved through a dialog), choosing a file, previewing it and restoring it in one
// transaction; plus the bounded read of backup files (they are written by write_file_atomically).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/events.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "vault/backup_file.hpp"

namespace orvane::app {
struct AppState;
class Platform;
}  // namespace orvane::app

namespace orvane::vault {

// Sent to the page once a restore has replaced the data, so that it reads everything again.
inline constexpr app::Event<json::Null> kDataRestored{"data-restored"};

// The bytes of the file at `path`, refused unread when it is larger than `limit`; a file that
// grows past it while it is read is refused too.
Result<std::string> read_backup_bytes(const std::filesystem::path& path,
                                      std::uint64_t limit = kMaxBackupFileSize);
// read_backup_bytes of the file that backup_pick_file chose.
Result<std::string> read_backup_file(app::AppState& state);

// Reads the whole store under one database hold, opens every secret and seals the snapshot
// under the password with fresh standard parameters; records "vault.backup_created".
Result<std::string> create_backup_bytes(app::AppState& state, const SecretString& password);
// The same with the caller's parameters (tests and benchmarks that leave out the derivation).
Result<std::string> create_backup_bytes(app::AppState& state, const SecretString& password,
                                        const KdfParams& params);

// The saved path in its display form, or none when the save dialog was cancelled. The password
// is wiped once the file's bytes are sealed, before the dialog opens.
Result<std::optional<std::string>> backup_create(app::AppState& state, app::Platform& platform,
                                                 SecretString password);
// Remembers the chosen file for preview and restore; a cancel forgets an earlier choice.
Result<std::optional<std::string>> backup_pick_file(app::AppState& state, app::Platform& platform);

Result<BackupPreview> read_backup_preview(app::AppState& state, const SecretString& password);
// Replaces the store with the backup's content in one transaction, re-sealing every secret
// under the current data key; announces "data-restored" afterwards.
Result<BackupPreview> backup_restore(app::AppState& state, app::Platform& platform,
                                     const SecretString& password);

}  // namespace orvane::vault
