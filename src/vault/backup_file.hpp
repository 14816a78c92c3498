#pragma once
// The encrypted backup file: BackupFile (the envelope), BackupPayload with its PlainSecret
// entries (the sealed content), BackupPreview, their JSON forms, the associated data that binds
// the envelope to the content, and sealing and opening a payload under a backup password.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/audit.hpp"
#include "app/settings.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/secret.hpp"
#include "store/account_records.hpp"
#include "store/cached_bucket.hpp"
#include "store/credential_records.hpp"
#include "store/workspace_record.hpp"
#include "vault/encrypted_blob.hpp"
#include "vault/kdf.hpp"

namespace orvane::vault {

inline constexpr std::string_view kBackupMagic = "orvane-backup";
inline constexpr std::uint32_t kBackupVersion = 1;
inline constexpr std::uint32_t kBackupPayloadVersion = 1;
// A file larger than this is refused before anything of it is read.
inline constexpr std::uint64_t kMaxBackupFileSize = 268'435'456;
inline constexpr std::string_view kBackupExtension = "cvnbackup";
inline constexpr std::string_view kBackupFilterName = "Orvane backup";

inline constexpr std::string_view kNotABackup = "This file is not an Orvane backup.";
inline constexpr std::string_view kNoBackupChosen = "Choose a backup file first.";
inline constexpr std::string_view kBackupTooLarge = "The backup file is unexpectedly large.";
inline constexpr std::string_view kMalformedBackupSecret = "Backup contains a malformed secret.";

struct BackupFile {
    std::string magic{kBackupMagic};
    std::uint32_t version = kBackupVersion;
    std::string created_at;  // RFC 3339 with the +00:00 offset
    KdfParams kdf;
    EncryptedBlob payload;
};

// One opened row of the secrets table; the plaintext is kept in base64 and wiped on release.
struct PlainSecret {
    std::string id;
    std::string kind;
    std::string ref_id;
    SecretString value;  // standard padded base64 of the plaintext
};

struct BackupPayload {
    std::uint32_t payload_version = kBackupPayloadVersion;
    std::string exported_at;  // RFC 3339, whole seconds, "Z"
    std::vector<store::Workspace> workspaces;
    std::vector<store::AwsAccount> accounts;
    std::vector<store::CredentialRecord> credentials;
    std::vector<PlainSecret> secrets;
    std::vector<app::AuditEvent> audit;
    app::AppSettings settings;
    std::vector<store::CachedBucket> buckets;
};

struct BackupPreview {
    std::string created_at;
    std::uint64_t workspaces = 0;
    std::uint64_t accounts = 0;
    std::uint64_t credentials = 0;
    std::uint64_t secrets = 0;
    std::uint64_t audit_events = 0;

    bool operator==(const BackupPreview&) const = default;
};
constexpr auto describe(const BackupPreview*) {
    using P = BackupPreview;
    return json::record<P>(
        "BackupPreview", json::field("createdAt", &P::created_at),
        json::field("workspaces", &P::workspaces), json::field("accounts", &P::accounts),
        json::field("credentials", &P::credentials), json::field("secrets", &P::secrets),
        json::field("auditEvents", &P::audit_events));
}

// {"magic":"orvane-backup","version":1,"kdf":{...},"created_at":"..."}: built from values,
// never from the file's bytes, so member order and white space in a file do not matter.
std::string backup_associated_data(const KdfParams& params, std::string_view created_at);

// The file's bytes: the five members in their order, compact.
std::string write_backup_file_bytes(const BackupFile& file);
// Any reader failure is validation "This file is not an Orvane backup.".
Result<BackupFile> parse_backup_file(std::string_view bytes);
std::optional<json::Error> read(const json::Value& value, BackupFile& out);

std::optional<json::Error> read(const json::Value& value, PlainSecret& out);
std::optional<json::Error> read_plain_secret_list(const json::Value& value,
                                                  std::vector<PlainSecret>& out);
// Appends `"secrets":[...]` to `out`; `out` must already hold room for it
// (plain_secrets_size), so the plaintexts are never left behind in a reallocated buffer.
void serialize_plain_secrets(const std::vector<PlainSecret>& secrets, std::string& out);
std::size_t plain_secrets_size(const std::vector<PlainSecret>& secrets);

// The payload's compact JSON text, written into one buffer sized in advance.
SecretString serialize_backup_payload(const BackupPayload& payload);
// Every string of the parsed text is overwritten before it is released.
Expected<BackupPayload, json::Error> deserialize_backup_payload(std::string_view text);

// Seals the payload under a key derived from the password with `params`; `created_at` is read
// from the clock. The payload text and the derived key are wiped on every path.
Result<BackupFile> seal_backup_payload(const BackupPayload& payload, const KdfParams& params,
                                       std::span<const std::uint8_t> password);
// Checks magic, version and the derivation's costs, derives the key, opens and reads the
// payload; a payload that does not open is invalid_password. payloadVersion is not judged.
Result<BackupPayload> open_backup_payload(const BackupFile& file,
                                          std::span<const std::uint8_t> password);

BackupPreview preview_of(const BackupPayload& payload, std::string created_at);

// "orvane-backup-20261217-031500.cvnbackup" for that UTC time.
std::string default_backup_file_name(clock::WallTime time);

}  // namespace orvane::vault
