#pragma once
// The rows of tables credentials and access_keys: CredentialRecord with its keys, AccessKey,
// and the dashboard's counts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "store/credential_records.hpp"
#include "store/db.hpp"

namespace orvane::store {

// The compact JSON text of the policy_config column.
std::string policy_config_text(const PolicyConfig& config);

// A credentials row without its keys.
Result<CredentialRecord> credential_from_row(const Row& row);
Result<AccessKey> access_key_from_row(const Row& row);
// Maps every row of a started credentials query, in result order; keys are left empty.
Result<std::vector<CredentialRecord>> collect_credential_rows(Statement& stmt);

// Newest first, each with its keys oldest first.
Result<std::vector<CredentialRecord>> list_credentials(Connection& conn);
// The same order with only the columns a credential's status is decided from (and the names and
// times shown beside it), keys carrying only credential_id, aws_status and secret_available.
// For the dashboard: list_credentials parses every stored policy request and copies every
// policy document, most of the cost of a large store and nothing a status needs.
Result<std::vector<CredentialRecord>> list_credential_states(Connection& conn);
Result<std::vector<CredentialRecord>> list_account_credentials(Connection& conn,
                                                               std::string_view account_pk);
Result<CredentialRecord> get_credential(Connection& conn, std::string_view id);
// Inserts the row and then each key; no transaction of its own.
Status insert_credential_row(Connection& conn, const CredentialRecord& record);
// Writes every column but created_at and stamps updated_at; keys are saved one by one.
Status save_credential(Connection& conn, const CredentialRecord& record);
Status delete_credential_row(Connection& conn, std::string_view id);

Result<std::vector<AccessKey>> list_keys_for_credential(Connection& conn,
                                                        std::string_view credential_id);
Result<AccessKey> get_access_key(Connection& conn, std::string_view id);
Status insert_access_key(Connection& conn, const AccessKey& key);
// Never rewrites credential_id, access_key_id or created_at.
Status save_access_key(Connection& conn, const AccessKey& key);
Status delete_access_key_row(Connection& conn, std::string_view id);

struct CredentialCounts {
    std::int64_t credentials = 0;  // not deprovisioned
    std::int64_t active_keys = 0;
    std::int64_t inactive_keys = 0;
};
Result<CredentialCounts> count_summary(Connection& conn);

}  // namespace orvane::store
