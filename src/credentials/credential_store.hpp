#pragma once
// The store steps the credential commands share, each one short hold of the database lock
// (load, save, delete a credential; save a key row; drop a key's sealed secret), the command
// answer of a credential, and the audit event a credential command starts from. Each step takes
// `AppState&` and the lock with it, as with_db's note says; the store's functions of the same
// name take a `store::Connection&` and run inside a hold.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/audit.hpp"
#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "store/credential_records.hpp"

namespace orvane::credentials {

// The credential with its keys; not_found "Credential not found" when there is no row.
Result<store::CredentialRecord> load_credential(app::AppState& state, std::string_view id);
// Writes every column but id and created_at and stamps updated_at; key rows are not written.
Status save_credential(app::AppState& state, const store::CredentialRecord& record);
// Deletes the row; its key rows go with it. Sealed secrets are not touched.
Status delete_credential(app::AppState& state, std::string_view id);
Status save_access_key(app::AppState& state, const store::AccessKey& key);
// Drops the sealed secret access key of one key row; a missing secret is no error.
Status delete_key_secret(app::AppState& state, std::string_view key_row_id);

// Every credential with its keys, newest first: the list is read under one hold of the
// database lock, and its CredentialWire text is written after the lock is released.
Result<std::vector<store::CredentialRecord>> credentials_list(app::AppState& state);

// An event with the action and success true, nothing else filled in.
app::NewAuditEvent new_audit_event(std::string action);
// The same with the credential's workspace and AWS account, and a target.
app::NewAuditEvent credential_event(std::string action, const store::CredentialRecord& record,
                                    std::optional<std::string> target);

}  // namespace orvane::credentials
