#pragma once
// Rows for the store tests: a workspace, an account and a credential inserted by plain SQL or
// through the table operations, on a migrated in-memory database.

#include <string>

#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"
#include "store/db.hpp"

namespace orvane::store::testrows {

inline void exec(store::Connection& conn, const std::string& sql) {
    auto status = conn.exec(sql);
    if (!status)
        throw std::runtime_error(status.error().text());
}

inline void add_workspace(store::Connection& conn, const std::string& id) {
    exec(conn, "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('" + id +
                   "', 'ws-" + id + "', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
}

inline AwsAccount add_account(store::Connection& conn, const std::string& workspace_id,
                              const std::string& name) {
    AuthMethod method;
    method.method = AuthMethod::Profile{"default"};
    auto account = insert_account(conn, workspace_id, name, "eu-west-1", std::nullopt, method);
    if (!account)
        throw std::runtime_error(account.error().text());
    return account.value();
}

inline AccessKey make_key(const std::string& id, const std::string& credential_id,
                          const std::string& created_at) {
    AccessKey k;
    k.id = id;
    k.credential_id = credential_id;
    k.access_key_id = "AKIA" + id;
    k.aws_status = AwsKeyStatus::Active;
    k.secret_available = true;
    k.created_at = created_at;
    return k;
}

inline CredentialRecord make_credential(const std::string& id, const std::string& workspace_id,
                                        const std::string& account_pk,
                                        const std::string& created_at) {
    CredentialRecord r;
    r.id = id;
    r.workspace_id = workspace_id;
    r.account_pk = account_pk;
    r.aws_account_id = "123456789012";
    r.metadata.name = "cred-" + id;
    r.metadata.environment = Environment::Staging;
    r.user_name = "orvane-" + id;
    r.policy_name = "orvane-" + id + "-policy";
    r.policy_document = R"({"Version":"2012-10-17"})";
    r.policy_hash = std::string(64, '0');
    r.provision_state = ProvisionState::Complete;
    r.remote_state = RemoteState::Present;
    r.policy_state = PolicyState::InSync;
    r.ownership_marker = "marker-" + id;
    r.created_at = created_at;
    r.updated_at = created_at;
    return r;
}

inline std::string scalar_text(store::Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt)
        throw std::runtime_error(stmt.error().text());
    auto has_row = stmt->step();
    if (!has_row || !*has_row)
        return "<no row>";
    auto value = stmt->row().optional_text("v");
    if (!value)
        return "<" + value.error().text() + ">";
    return value->value_or("<null>");
}

inline std::int64_t count_rows(store::Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    if (!stmt || !stmt->step().ok())
        throw std::runtime_error("count failed");
    return stmt->row().integer("n").value();
}

}  // namespace orvane::store::testrows
