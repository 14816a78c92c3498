#pragma once
// The credential commands that work on local data only: the metadata edit, forgetting the local
// record, and revealing or copying a key's stored secret. None of them calls AWS.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
class Platform;
class TaskPool;
}  // namespace orvane::app

namespace orvane::credentials {

// Replaces the six metadata fields (the name stored as given, checked trimmed) and the rotation
// due text (absent or empty clears it; anything else is kept unparsed), then answers the
// credential as stored. No audit event.
Result<store::CredentialRecord> update_credential_metadata(
    app::AppState& state, std::string_view id, const store::CredentialMetadata& metadata,
    const std::optional<std::string>& rotation_due_at);

// Removes every key's sealed secret, then the credential row with its key rows, and records
// "credential.local_record_removed". AWS is left as it is.
Status forget_credential_locally(app::AppState& state, std::string_view id);

// The opened secret access key of one key row.
Result<SecretString> reveal_key_secret(app::AppState& state, std::string_view key_id);

// Which value of a key key_copy puts on the clipboard.
enum class KeyField { AccessKeyId, SecretAccessKey };
// "access_key_id" and "secret_access_key" only; anything else is validation "Unknown field.".
Result<KeyField> parse_key_field(std::string_view field);

// Copies one value of the key, cleared after the clipboardClearSeconds setting.
Status copy_key_field(app::AppState& state, app::Platform& platform, app::TaskPool& pool,
                      std::string_view key_id, std::string_view field);

}  // namespace orvane::credentials
