#include "store/credentials_table.hpp"

#include <unordered_map>

#include "base/clock.hpp"
#include "base/text.hpp"
#include "store/columns.hpp"

namespace orvane::store {

namespace {

constexpr std::string_view k_credential_not_found = "Credential not found";
constexpr std::string_view k_key_not_found = "Access key not found";

constexpr std::string_view k_insert_credential_sql =
    "INSERT INTO credentials (id, workspace_id, account_pk, aws_account_id, name, purpose, "
    "application, owner, environment, description,\n"
    "            user_name, user_arn, policy_name, policy_arn, permission_boundary_arn, "
    "policy_config, policy_document, policy_hash,\n"
    "            provision_state, provision_error, remote_state, policy_state, ownership_marker, "
    "rotation_due_at, last_verified_at, created_at, updated_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
    "?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27)";

constexpr std::string_view k_update_credential_sql =
    "UPDATE credentials SET workspace_id = ?2, account_pk = ?3, aws_account_id = ?4, name = ?5, "
    "purpose = ?6, application = ?7, owner = ?8,\n"
    "            environment = ?9, description = ?10, user_name = ?11, user_arn = ?12, "
    "policy_name = ?13, policy_arn = ?14, permission_boundary_arn = ?15,\n"
    "            policy_config = ?16, policy_document = ?17, policy_hash = ?18, "
    "provision_state = ?19, provision_error = ?20, remote_state = ?21,\n"
    "            policy_state = ?22, ownership_marker = ?23, rotation_due_at = ?24, "
    "last_verified_at = ?25, updated_at = ?26\n"
    "         WHERE id = ?1";

constexpr std::string_view k_insert_key_sql =
    "INSERT INTO access_keys (id, credential_id, access_key_id, aws_status, secret_available, "
    "external, created_at, last_used_at, last_used_service, last_used_region, last_verified_at, "
    "deactivated_at, deleted_at, note)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";

constexpr std::string_view k_update_key_sql =
    "UPDATE access_keys SET aws_status = ?2, secret_available = ?3, external = ?4, "
    "last_used_at = ?5, last_used_service = ?6, last_used_region = ?7,\n"
    "            last_verified_at = ?8, deactivated_at = ?9, deleted_at = ?10, note = ?11 "
    "WHERE id = ?1";

// The empty account_pk (account record removed) is stored as NULL, never as the empty text.
std::optional<std::string> account_pk_value(const std::string& account_pk) {
    if (account_pk.empty())
        return std::nullopt;
    return account_pk;
}

std::int64_t flag_value(bool flag) {
    return flag ? 1 : 0;
}

// Fills every record's keys, oldest first, from one query over the keys of all listed
// credentials rather than one query per credential: the same rows in the same order, without
// preparing thousands of statements for a large store.
Status fill_keys(Statement& keys_query, std::vector<CredentialRecord>& records,
                 Result<AccessKey> (*read_key)(const Row&)) {
    std::unordered_map<std::string_view, CredentialRecord*> by_id;
    by_id.reserve(records.size());
    for (auto& record : records) by_id.emplace(record.id, &record);
    while (true) {
        ORVANE_TRY_ASSIGN(bool has_row, keys_query.step());
        if (!has_row)
            break;
        ORVANE_TRY_ASSIGN(AccessKey key, read_key(keys_query.row()));
        auto owner = by_id.find(key.credential_id);
        if (owner != by_id.end())
            owner->second->keys.push_back(std::move(key));
    }
    return {};
}

Result<std::int64_t> count(Connection& conn, std::string_view sql) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(sql));
    ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row)
        return std::int64_t{0};
    return stmt.row().integer("COUNT(*)");
}

}  // namespace

std::string policy_config_text(const PolicyConfig& config) {
    return write_policy_config_text(config);
}

namespace {

// The columns list_credential_states carries. Both reads decode them here so that the narrow
// read cannot come to disagree with the full one.
Status read_credential_state_row(const Row& row, CredentialRecord& c) {
    ORVANE_TRY_ASSIGN(c.id, row.text("id"));
    ORVANE_TRY_ASSIGN(c.workspace_id, row.text("workspace_id"));
    ORVANE_TRY_ASSIGN(std::optional<std::string> account_pk, row.optional_text("account_pk"));
    c.account_pk = account_pk.value_or(std::string());
    ORVANE_TRY_ASSIGN(c.aws_account_id, row.text("aws_account_id"));
    ORVANE_TRY_ASSIGN(c.metadata.name, row.text("name"));
    ORVANE_TRY_ASSIGN(c.user_name, row.text("user_name"));
    ORVANE_TRY_ASSIGN(std::string provision_state, row.text("provision_state"));
    c.provision_state = parse_provision_state(provision_state);
    ORVANE_TRY_ASSIGN(c.provision_error, row.optional_text("provision_error"));
    ORVANE_TRY_ASSIGN(std::string remote_state, row.text("remote_state"));
    c.remote_state = parse_remote_state(remote_state);
    ORVANE_TRY_ASSIGN(std::string policy_state, row.text("policy_state"));
    c.policy_state = parse_policy_state(policy_state);
    ORVANE_TRY_ASSIGN(c.rotation_due_at, row.optional_text("rotation_due_at"));
    ORVANE_TRY_ASSIGN(c.last_verified_at, row.optional_text("last_verified_at"));
    ORVANE_TRY_ASSIGN(c.created_at, row.text("created_at"));
    return {};
}

// Reads the row into `c` in place, so a long list does not move every record twice.
Status read_credential_row(const Row& row, CredentialRecord& c) {
    ORVANE_TRY(read_credential_state_row(row, c));
    ORVANE_TRY_ASSIGN(c.metadata.purpose, row.optional_text("purpose"));
    ORVANE_TRY_ASSIGN(c.metadata.application, row.optional_text("application"));
    ORVANE_TRY_ASSIGN(c.metadata.owner, row.optional_text("owner"));
    ORVANE_TRY_ASSIGN(std::string environment, row.text("environment"));
    c.metadata.environment = parse_environment(environment);
    ORVANE_TRY_ASSIGN(c.metadata.description, row.optional_text("description"));
    ORVANE_TRY_ASSIGN(c.user_arn, row.optional_text("user_arn"));
    ORVANE_TRY_ASSIGN(c.policy_name, row.text("policy_name"));
    ORVANE_TRY_ASSIGN(c.policy_arn, row.optional_text("policy_arn"));
    ORVANE_TRY_ASSIGN(c.permission_boundary_arn, row.optional_text("permission_boundary_arn"));
    ORVANE_TRY_ASSIGN(c.policy_config, parse_policy_config_text(row));
    ORVANE_TRY_ASSIGN(c.policy_document, row.text("policy_document"));
    ORVANE_TRY_ASSIGN(c.policy_hash, row.text("policy_hash"));
    ORVANE_TRY_ASSIGN(c.ownership_marker, row.text("ownership_marker"));
    ORVANE_TRY_ASSIGN(c.updated_at, row.text("updated_at"));
    return {};
}

// The key columns that decide a credential's status, shared like read_credential_state_row.
Status read_key_state_columns(const Row& row, AccessKey& k) {
    ORVANE_TRY_ASSIGN(std::string status, row.text("aws_status"));
    k.aws_status = parse_key_status(status);
    ORVANE_TRY_ASSIGN(k.secret_available, flag_column(row, "secret_available"));
    return {};
}

// credential_id only to find the key's owner.
Result<AccessKey> key_state_from_row(const Row& row) {
    AccessKey k;
    ORVANE_TRY_ASSIGN(k.credential_id, row.text("credential_id"));
    ORVANE_TRY(read_key_state_columns(row, k));
    return k;
}

Result<std::vector<CredentialRecord>> collect_rows(Statement& stmt,
                                                   Status (*read_row)(const Row&,
                                                                      CredentialRecord&)) {
    std::vector<CredentialRecord> records;
    while (true) {
        ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row)
            break;
        ORVANE_TRY(read_row(stmt.row(), records.emplace_back()));
    }
    return records;
}

}  // namespace

Result<CredentialRecord> credential_from_row(const Row& row) {
    CredentialRecord c;
    ORVANE_TRY(read_credential_row(row, c));
    return c;
}

Result<AccessKey> access_key_from_row(const Row& row) {
    AccessKey k;
    ORVANE_TRY_ASSIGN(k.id, row.text("id"));
    ORVANE_TRY_ASSIGN(k.credential_id, row.text("credential_id"));
    ORVANE_TRY_ASSIGN(k.access_key_id, row.text("access_key_id"));
    ORVANE_TRY(read_key_state_columns(row, k));
    ORVANE_TRY_ASSIGN(k.external, flag_column(row, "external"));
    ORVANE_TRY_ASSIGN(k.created_at, row.text("created_at"));
    ORVANE_TRY_ASSIGN(k.last_used_at, row.optional_text("last_used_at"));
    ORVANE_TRY_ASSIGN(k.last_used_service, row.optional_text("last_used_service"));
    ORVANE_TRY_ASSIGN(k.last_used_region, row.optional_text("last_used_region"));
    ORVANE_TRY_ASSIGN(k.last_verified_at, row.optional_text("last_verified_at"));
    ORVANE_TRY_ASSIGN(k.deactivated_at, row.optional_text("deactivated_at"));
    ORVANE_TRY_ASSIGN(k.deleted_at, row.optional_text("deleted_at"));
    ORVANE_TRY_ASSIGN(k.note, row.optional_text("note"));
    return k;
}

Result<std::vector<CredentialRecord>> collect_credential_rows(Statement& stmt) {
    return collect_rows(stmt, read_credential_row);
}

Result<std::vector<CredentialRecord>> list_credentials(Connection& conn) {
    std::vector<CredentialRecord> records;
    {
        ORVANE_TRY_ASSIGN(Statement stmt,
                          conn.prepare("SELECT * FROM credentials ORDER BY created_at DESC"));
        ORVANE_TRY_ASSIGN(records, collect_credential_rows(stmt));
    }
    ORVANE_TRY_ASSIGN(Statement keys,
                      conn.prepare("SELECT * FROM access_keys ORDER BY created_at ASC"));
    ORVANE_TRY(fill_keys(keys, records, access_key_from_row));
    return records;
}

Result<std::vector<CredentialRecord>> list_credential_states(Connection& conn) {
    std::vector<CredentialRecord> records;
    {
        ORVANE_TRY_ASSIGN(
            Statement stmt,
            conn.prepare("SELECT id, workspace_id, account_pk, aws_account_id, name, user_name, "
                         "provision_state, provision_error, remote_state, policy_state, "
                         "rotation_due_at, last_verified_at, created_at FROM credentials "
                         "ORDER BY created_at DESC"));
        ORVANE_TRY_ASSIGN(records, collect_rows(stmt, read_credential_state_row));
    }
    ORVANE_TRY_ASSIGN(Statement keys,
                      conn.prepare("SELECT credential_id, aws_status, secret_available FROM "
                                   "access_keys ORDER BY created_at ASC"));
    ORVANE_TRY(fill_keys(keys, records, key_state_from_row));
    return records;
}

Result<std::vector<CredentialRecord>> list_account_credentials(Connection& conn,
                                                               std::string_view account_pk) {
    ORVANE_TRY_ASSIGN(
        Statement stmt,
        conn.prepare("SELECT * FROM credentials WHERE account_pk = ?1 ORDER BY created_at DESC"));
    stmt.bind(1, account_pk);
    ORVANE_TRY_ASSIGN(std::vector<CredentialRecord> records, collect_credential_rows(stmt));
    ORVANE_TRY_ASSIGN(
        Statement keys,
        conn.prepare("SELECT access_keys.* FROM access_keys JOIN credentials ON "
                     "credentials.id = access_keys.credential_id WHERE "
                     "credentials.account_pk = ?1 ORDER BY access_keys.created_at ASC"));
    keys.bind(1, account_pk);
    ORVANE_TRY(fill_keys(keys, records, access_key_from_row));
    return records;
}

Result<CredentialRecord> get_credential(Connection& conn, std::string_view id) {
    CredentialRecord record;
    {
        ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("SELECT * FROM credentials WHERE id = ?1"));
        stmt.bind(1, id);
        ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row)
            return AppError::not_found(std::string(k_credential_not_found));
        ORVANE_TRY_ASSIGN(record, credential_from_row(stmt.row()));
    }
    ORVANE_TRY_ASSIGN(record.keys, list_keys_for_credential(conn, record.id));
    return record;
}

Status insert_credential_row(Connection& conn, const CredentialRecord& c) {
    std::string config = policy_config_text(c.policy_config);
    std::optional<std::string> account_pk = account_pk_value(c.account_pk);
    {
        ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_insert_credential_sql));
        stmt.bind_all(c.id, c.workspace_id, account_pk, c.aws_account_id, c.metadata.name,
                      c.metadata.purpose, c.metadata.application, c.metadata.owner,
                      environment_word(c.metadata.environment), c.metadata.description, c.user_name,
                      c.user_arn, c.policy_name, c.policy_arn, c.permission_boundary_arn, config,
                      c.policy_document, c.policy_hash, provision_state_word(c.provision_state),
                      c.provision_error, remote_state_word(c.remote_state),
                      policy_state_word(c.policy_state), c.ownership_marker, c.rotation_due_at,
                      c.last_verified_at, c.created_at, c.updated_at);
        ORVANE_TRY(stmt.run());
    }
    for (const auto& key : c.keys) ORVANE_TRY(insert_access_key(conn, key));
    return {};
}

Status save_credential(Connection& conn, const CredentialRecord& c) {
    std::string config = policy_config_text(c.policy_config);
    std::optional<std::string> account_pk = account_pk_value(c.account_pk);
    std::string now = clock::now_z();
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_update_credential_sql));
    stmt.bind_all(c.id, c.workspace_id, account_pk, c.aws_account_id, c.metadata.name,
                  c.metadata.purpose, c.metadata.application, c.metadata.owner,
                  environment_word(c.metadata.environment), c.metadata.description, c.user_name,
                  c.user_arn, c.policy_name, c.policy_arn, c.permission_boundary_arn, config,
                  c.policy_document, c.policy_hash, provision_state_word(c.provision_state),
                  c.provision_error, remote_state_word(c.remote_state),
                  policy_state_word(c.policy_state), c.ownership_marker, c.rotation_due_at,
                  c.last_verified_at, now);
    ORVANE_TRY(stmt.run());
    if (conn.changes() == 0)
        return AppError::not_found(std::string(k_credential_not_found));
    return {};
}

Status delete_credential_row(Connection& conn, std::string_view id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("DELETE FROM credentials WHERE id = ?1"));
    stmt.bind(1, id);
    ORVANE_TRY(stmt.run());
    if (conn.changes() == 0)
        return AppError::not_found(std::string(k_credential_not_found));
    return {};
}

Result<std::vector<AccessKey>> list_keys_for_credential(Connection& conn,
                                                        std::string_view credential_id) {
    ORVANE_TRY_ASSIGN(
        Statement stmt,
        conn.prepare("SELECT * FROM access_keys WHERE credential_id = ?1 ORDER BY created_at ASC"));
    stmt.bind(1, credential_id);
    std::vector<AccessKey> keys;
    while (true) {
        ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row)
            break;
        ORVANE_TRY_ASSIGN(AccessKey key, access_key_from_row(stmt.row()));
        keys.push_back(std::move(key));
    }
    return keys;
}

Result<AccessKey> get_access_key(Connection& conn, std::string_view id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("SELECT * FROM access_keys WHERE id = ?1"));
    stmt.bind(1, id);
    ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row)
        return AppError::not_found(std::string(k_key_not_found));
    return access_key_from_row(stmt.row());
}

Status insert_access_key(Connection& conn, const AccessKey& k) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_insert_key_sql));
    stmt.bind_all(k.id, k.credential_id, k.access_key_id, key_status_word(k.aws_status),
                  flag_value(k.secret_available), flag_value(k.external), k.created_at,
                  k.last_used_at, k.last_used_service, k.last_used_region, k.last_verified_at,
                  k.deactivated_at, k.deleted_at, k.note);
    return stmt.run();
}

Status save_access_key(Connection& conn, const AccessKey& k) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_update_key_sql));
    stmt.bind_all(k.id, key_status_word(k.aws_status), flag_value(k.secret_available),
                  flag_value(k.external), k.last_used_at, k.last_used_service, k.last_used_region,
                  k.last_verified_at, k.deactivated_at, k.deleted_at, k.note);
    ORVANE_TRY(stmt.run());
    if (conn.changes() == 0)
        return AppError::not_found(std::string(k_key_not_found));
    return {};
}

Status delete_access_key_row(Connection& conn, std::string_view id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("DELETE FROM access_keys WHERE id = ?1"));
    stmt.bind(1, id);
    return stmt.run();
}

Result<CredentialCounts> count_summary(Connection& conn) {
    CredentialCounts counts;
    ORVANE_TRY_ASSIGN(counts.credentials,
                      count(conn,
                            "SELECT COUNT(*) FROM credentials WHERE provision_state NOT IN "
                            "('deprovisioned')"));
    ORVANE_TRY_ASSIGN(counts.active_keys,
                      count(conn, "SELECT COUNT(*) FROM access_keys WHERE aws_status = 'active'"));
    ORVANE_TRY_ASSIGN(
        counts.inactive_keys,
        count(conn, "SELECT COUNT(*) FROM access_keys WHERE aws_status = 'inactive'"));
    return counts;
}

}  // namespace orvane::store
