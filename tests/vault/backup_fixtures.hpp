#pragma once
// Helpers for the backup tests: a payload with every kind of record, backup files sealed with
// cheap derivation parameters (the file carries its own), a dump of the restored tables, and
// running the independent Python tool.

#include <map>
#include <string>
#include <string_view>

#include "store/db.hpp"
#include "vault/backup_file.hpp"

namespace orvane::vault::backup_fixture {

inline constexpr std::string_view kBackupPassword = "Copper-Lantern-Orchard-81";

// Workspaces, accounts (one per workspace), credentials with two keys each, a secret per key
// and per account, buckets, audit events and non-default settings. `tag` keeps the ids of two
// payloads apart.
BackupPayload sample_payload(std::string_view tag, int credentials = 3);
// The plaintext of each secret of a payload, by row id.
std::map<std::string, std::string> plaintexts_of(const BackupPayload& payload);

// The file's bytes, sealed under `password` with cheap parameters.
std::string sealed_bytes(const BackupPayload& payload, std::string_view password = kBackupPassword);
// A file whose sealed content is `text` as it is (any text, not only payloads).
std::string sealed_text_bytes(std::string_view text, std::string_view password = kBackupPassword);
// The envelope of a sealed file, for edits.
json::Value envelope_of(const std::string& bytes);

// The rows of every table a restore replaces, in key order, without the columns a restore
// rewrites (a secret's blob and time, a bucket's fetch time).
std::string store_dump(store::Connection& conn);

void write_text(const std::filesystem::path& path, std::string_view text);
// Runs a shell command and returns its standard output; `status` gets its exit status.
std::string run_command(const std::string& command, int& status);
bool python_crypto_available();
std::string backup_tool_path();

}  // namespace orvane::vault::backup_fixture
