/*
 * Creating a backup reads the whole store under one database hold, opens every secret into base64
 * plaintext, seals that snapshot under a key derived from the backup password and hands the file's
 * bytes to a save dialog. Restoring works from the path that backup_pick_file left in
 * state.pending_backup: read_backup_bytes reads it with a size bound, the file is parsed and
 * opened under the password, and replace_store swaps every restored table in one transaction,
 * re-sealing each secret under the current vault key. Both audit rows are written only after the
 * main work is done, and their failure is ignored.
 */
#include "vault/backup_service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/audit.hpp"
#include "app/platform.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/safe_file.hpp"
#include "base/text.hpp"
#include "store/accounts_table.hpp"
#include "store/bucket_cache_table.hpp"
#include "store/credentials_table.hpp"
#include "store/workspaces_table.hpp"
#include "vault/base64.hpp"
#include "vault/password_strength.hpp"
#include "vault/secrets.hpp"

namespace orvane::vault {
namespace {

// Only these six tables are emptied. The audit log and the settings are not deleted: restored
// events go in through insert_audit_event_if_absent, and the settings are saved over the current
// ones.
constexpr std::string_view kEmptyRestoredTables =
    "DELETE FROM access_keys; DELETE FROM credentials; DELETE FROM bucket_cache; "
    "DELETE FROM secrets; DELETE FROM aws_accounts; DELETE FROM workspaces;";

// Every OS failure while reading a backup becomes a validation error that carries the system's
// text for the errno value.
AppError cannot_read(int code) {
    return AppError::validation("cannot read backup: " + os_error_text(code));
}

// Only a regular file is read: a named pipe would block the read until someone writes to it,
// and a device such as /dev/zero never ends.
std::optional<AppError> refuse_unless_regular(const struct stat& metadata) {
    if (S_ISREG(metadata.st_mode))
        return std::nullopt;
    if (S_ISDIR(metadata.st_mode))
        return cannot_read(EISDIR);
    return AppError::validation("cannot read backup: not a regular file");
}

// Lossy conversion, so a path that is not valid UTF-8 still yields display text, though that text
// may not name the file exactly.
std::string display_form(const std::filesystem::path& path) {
    return text::to_utf8_lossy(path.native());
}

// Steps under the one database hold: every secret opened, then every table read.
Result<BackupPayload> read_store_snapshot(app::AppState& state, store::Connection& conn) {
    // Every row is read and its blob parsed before any secret is opened. One blob that does not
    // parse fails the whole snapshot as a JSON error.
    std::vector<store::StoredSecret> stored;
    {
        ORVANE_TRY_ASSIGN(store::Statement stmt,
                          conn.prepare("SELECT id, kind, ref_id, blob FROM secrets"));
        while (true) {
            ORVANE_TRY_ASSIGN(const bool has_row, stmt.step());
            if (!has_row)
                break;
            const store::Row row = stmt.row();
            store::StoredSecret secret;
            ORVANE_TRY_ASSIGN(secret.id, row.text("id"));
            ORVANE_TRY_ASSIGN(secret.kind, row.text("kind"));
            ORVANE_TRY_ASSIGN(secret.ref_id, row.text("ref_id"));
            ORVANE_TRY_ASSIGN(const std::string blob_text, row.text("blob"));
            auto blob = parse_encrypted_blob(blob_text);
            if (!blob)
                return json_error(blob.error().describe());
            secret.blob = std::move(blob).value();
            stored.push_back(std::move(secret));
        }
    }

    BackupPayload payload;
    payload.secrets.reserve(stored.size());
    for (auto& secret : stored) {
        // A single secret that does not open fails the whole backup, so no partial snapshot is
        // ever sealed.
        ORVANE_TRY_ASSIGN(const SecretBytes plaintext,
                          open_secret(state.vault, secret.id, secret.kind, secret.blob));
        std::string encoded = base64_encode({plaintext.data(), plaintext.size()});
        PlainSecret plain{std::move(secret.id), std::move(secret.kind), std::move(secret.ref_id),
                          SecretString(std::move(encoded))};
        // A short text stays in the moved-from string's inline buffer.
        secure_zero(encoded.data(), encoded.capacity());
        payload.secrets.push_back(std::move(plain));
    }

    // The timestamp and all the table reads below come under the same with_db hold as the secrets,
    // so they describe one state of the store.
    payload.exported_at = clock::now_z();
    ORVANE_TRY_ASSIGN(payload.workspaces, store::list_workspaces(conn));
    ORVANE_TRY_ASSIGN(payload.accounts, store::list_accounts(conn));
    ORVANE_TRY_ASSIGN(payload.credentials, store::list_credentials(conn));
    ORVANE_TRY_ASSIGN(payload.audit, app::list_audit_events_ascending(conn));
    ORVANE_TRY_ASSIGN(payload.settings, app::load_app_settings(conn));
    ORVANE_TRY_ASSIGN(payload.buckets, store::list_all_cached_buckets(conn));
    return payload;
}

Result<std::string> build_backup(app::AppState& state, const SecretString& password,
                                 const KdfParams* fixed_params) {
    // A locked vault or a weak password is refused before the database is read or any key is
    // derived.
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    if (!evaluate_password_strength(password.view()).acceptable)
        return AppError::validation(std::string(kWeakBackupPassword));

    ORVANE_TRY_ASSIGN(BackupPayload payload, app::with_db(state, [&](store::Connection& conn) {
                          return read_store_snapshot(state, conn);
                      }));

    KdfParams params;
    if (fixed_params) {
        params = *fixed_params;
    } else {
        ORVANE_TRY_ASSIGN(params, new_kdf_params());
    }
    ORVANE_TRY_ASSIGN(const BackupFile file,
                      seal_backup_payload(payload, params, as_bytes(password.view())));

    // The event is recorded after the snapshot was taken, so a backup never contains its own
    // "vault.backup_created" row. Its details count only credentials and accounts.
    app::NewAuditEvent event;
    event.action = "vault.backup_created";
    event.details = json::Value::object(
        {{"credentials", payload.credentials.size()}, {"accounts", payload.accounts.size()}});
    // The audit row is best effort: a poisoned lock must not undo the finished work.
    if (auto conn = state.db.lock())
        (void)app::insert_audit_event(**conn, event);

    return write_backup_file_bytes(file);
}

// The whole replacement; the caller holds the database lock. Nothing stays unless it commits.
Status replace_store(app::AppState& state, store::Connection& conn, const BackupPayload& payload) {
    // Any ORVANE_TRY below returns before commit, which leaves the transaction uncommitted.
    ORVANE_TRY_ASSIGN(store::Transaction transaction, store::Transaction::begin(conn));
    ORVANE_TRY(conn.exec(kEmptyRestoredTables));
    for (const auto& workspace : payload.workspaces)
        ORVANE_TRY(store::insert_workspace_row(conn, workspace));
    for (const auto& account : payload.accounts)
        ORVANE_TRY(store::insert_restored_account(conn, account));
    for (const auto& credential : payload.credentials)
        ORVANE_TRY(store::insert_credential_row(conn, credential));
    for (const auto& bucket : payload.buckets)
        ORVANE_TRY(store::upsert_bucket_cache_row(conn, bucket));
    for (const auto& secret : payload.secrets) {
        // Malformed base64 in any one secret aborts the whole restore with kMalformedBackupSecret.
        // The decoded plaintext is SecretBytes, so it is wiped on release.
        const auto plaintext = base64_decode(secret.value.view());
        if (!plaintext)
            return AppError::validation(std::string(kMalformedBackupSecret));
        ORVANE_TRY_ASSIGN(const EncryptedBlob blob,
                          seal_secret(state.vault, secret.id, secret.kind,
                                      {plaintext->data(), plaintext->size()}));
        ORVANE_TRY(store::upsert_secret_row(conn, secret.id, secret.kind, secret.ref_id, blob));
    }
    for (const auto& event : payload.audit)
        ORVANE_TRY(app::insert_audit_event_if_absent(conn, event));
    app::AppSettings settings = payload.settings;
    // Whatever the backup held, biometric unlock is switched off and its stored wrap key is
    // removed, so that setting never comes over from a backup.
    settings.biometric_unlock_enabled = false;
    ORVANE_TRY(app::save_app_settings(conn, settings));
    ORVANE_TRY(app::delete_setting(conn, app::kBiometricWrapKey));
    return transaction.commit();
}

}  // namespace

Result<std::string> read_backup_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    // The file is stat'ed by path, then opened and checked again through the descriptor, because
    // the path may name another file by the time of the open.
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0)
        return cannot_read(errno);
    if (auto refused = refuse_unless_regular(metadata))
        return std::move(*refused);
    if (static_cast<std::uint64_t>(metadata.st_size) > limit)
        return AppError::validation(std::string(kBackupTooLarge));

    // Non-blocking, so that a named pipe put in the file's place since the check cannot hold
    // the open (and every command waiting behind this one); what was opened is checked again.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        return cannot_read(errno);
    if (::fstat(fd.get(), &metadata) != 0)
        return cannot_read(errno);
    if (auto refused = refuse_unless_regular(metadata))
        return std::move(*refused);
    if (static_cast<std::uint64_t>(metadata.st_size) > limit)
        return AppError::validation(std::string(kBackupTooLarge));
    // Room for the whole file and one byte more: that byte shows a file that grew past the
    // limit after the size check (or a device that reports no size) without reading on.
    std::string bytes(static_cast<std::size_t>(metadata.st_size) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (filled > limit)
                return AppError::validation(std::string(kBackupTooLarge));
            // A device that reports size 0 starts with a one-byte buffer and grows the same way,
            // doubling to at least 64 KiB but never past limit + 1.
            const std::uint64_t grown = std::max<std::uint64_t>(2 * filled, 1 << 16);
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(grown, limit + 1)));
        }
        // Reads at most the room left in the buffer. EINTR retries, and any other error ends the
        // read.
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return cannot_read(errno);
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    // Trims the buffer, including the spare byte, to the bytes actually read.
    bytes.resize(filled);
    return bytes;
}

Result<std::string> read_backup_file(app::AppState& state) {
    // The path is copied out under the lock, so the file is read without holding pending_backup.
    // If the lock cannot be taken, the result is the same as no choice at all.
    std::optional<std::filesystem::path> path;
    if (auto pending = state.pending_backup.lock())
        path = **pending;
    if (!path)
        return AppError::validation(std::string(kNoBackupChosen));
    return read_backup_bytes(*path);
}

Result<std::string> create_backup_bytes(app::AppState& state, const SecretString& password) {
    return build_backup(state, password, nullptr);
}

Result<std::string> create_backup_bytes(app::AppState& state, const SecretString& password,
                                        const KdfParams& params) {
    return build_backup(state, password, &params);
}

Result<std::optional<std::string>> backup_create(app::AppState& state, app::Platform& platform,
                                                 SecretString password) {
    // Sealing comes before the dialog. A cancelled dialog therefore discards the sealed bytes,
    // while the "vault.backup_created" audit row has already been written.
    auto sealed = create_backup_bytes(state, password);
    password.wipe();
    if (!sealed)
        return std::move(sealed).error();
    const std::string bytes = std::move(sealed).value();
    app::FileDialogOptions options;
    options.title = "Save encrypted backup";
    options.default_name = default_backup_file_name(clock::now());
    options.filters = {{std::string(kBackupFilterName), {std::string(kBackupExtension)}}};
    const auto chosen = platform.pick_save_file(options);
    // A cancel is a success with no path, not an error.
    if (!chosen)
        return std::optional<std::string>();
    ORVANE_TRY(write_file_atomically(*chosen, bytes));
    return std::optional<std::string>(display_form(*chosen));
}

Result<std::optional<std::string>> backup_pick_file(app::AppState& state, app::Platform& platform) {
    app::FileDialogOptions options;
    options.title = "Choose a backup to restore";
    // Files with a .json extension are offered as well as the backup extension.
    options.filters = {{std::string(kBackupFilterName), {std::string(kBackupExtension), "json"}}};
    const auto chosen = platform.pick_open_file(options);
    // If the lock cannot be taken, the earlier choice stays, though the new path is still
    // returned.
    if (auto pending = state.pending_backup.lock())
        **pending = chosen;
    if (!chosen)
        return std::optional<std::string>();
    return std::optional<std::string>(display_form(*chosen));
}

// Unlike restore, a preview needs no unlocked vault, leaves the payload version unjudged and never
// touches the store. It fully opens the payload only to count it.
Result<BackupPreview> read_backup_preview(app::AppState& state, const SecretString& password) {
    ORVANE_TRY_ASSIGN(const std::string bytes, read_backup_file(state));
    ORVANE_TRY_ASSIGN(BackupFile file, parse_backup_file(bytes));
    ORVANE_TRY_ASSIGN(const BackupPayload payload,
                      open_backup_payload(file, as_bytes(password.view())));
    return preview_of(payload, std::move(file.created_at));
}

Result<BackupPreview> backup_restore(app::AppState& state, app::Platform& platform,
                                     const SecretString& password) {
    ORVANE_TRY_ASSIGN(const std::string bytes, read_backup_file(state));
    // The file is read before the lock check, so a missing choice or an unreadable file is
    // reported even while the vault is locked.
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    ORVANE_TRY_ASSIGN(BackupFile file, parse_backup_file(bytes));
    ORVANE_TRY_ASSIGN(const BackupPayload payload,
                      open_backup_payload(file, as_bytes(password.view())));
    // Checked here because open_backup_payload does not judge the payload version. A newer payload
    // is refused before the store is changed.
    if (payload.payload_version != kBackupPayloadVersion)
        return AppError::validation("Backup payload version " +
                                    std::to_string(payload.payload_version) + " is not supported.");
    ORVANE_TRY(app::with_db(
        state, [&](store::Connection& conn) { return replace_store(state, conn, payload); }));

    app::NewAuditEvent event;
    event.action = "vault.backup_restored";
    event.details = json::Value::object({{"backupCreatedAt", file.created_at}});
    // The audit row is best effort: a poisoned lock must not undo the finished work.
    if (auto conn = state.db.lock())
        (void)app::insert_audit_event(**conn, event);

    // Runs only after the transaction committed. The session cache is dropped, and the pending
    // choice is forgotten, so a second restore needs a new pick. A failed emit is ignored.
    app::clear_session_cache(state.sessions);
    if (auto pending = state.pending_backup.lock())
        (*pending)->reset();
    (void)emit(platform, kDataRestored, json::Null{});
    return preview_of(payload, std::move(file.created_at));
}

}  // namespace orvane::vault
