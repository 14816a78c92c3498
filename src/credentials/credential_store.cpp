#include "credentials/credential_store.hpp"

#include <utility>

#include "store/credentials_table.hpp"
#include "store/secrets_table.hpp"

namespace orvane {

Result<store::CredentialRecord> load_credential(AppState& state, std::string_view id) {
    return with_db(state, [&](db::Connection& conn) { return store::get_credential(conn, id); });
}

Status save_credential(AppState& state, const store::CredentialRecord& record) {
    return with_db(state,
                   [&](db::Connection& conn) { return store::save_credential(conn, record); });
}

Status delete_credential(AppState& state, std::string_view id) {
    return with_db(state,
                   [&](db::Connection& conn) { return store::delete_credential_row(conn, id); });
}

Status save_access_key(AppState& state, const store::AccessKey& key) {
    return with_db(state, [&](db::Connection& conn) { return store::save_access_key(conn, key); });
}

Status delete_key_secret(AppState& state, std::string_view key_row_id) {
    return with_db(state, [&](db::Connection& conn) {
        return store::delete_secret(conn, store::kAwsSecretAccessKey, key_row_id);
    });
}

Result<json::Value> credentials_list(AppState& state) {
    ORVANE_TRY_ASSIGN(auto records, with_db(state, [](db::Connection& conn) {
                          return store::list_credentials(conn);
                      }));
    return store::write_credential_list(records);
}

json::Value credential_to_value(const std::optional<store::CredentialRecord>& record) {
    if (!record)
        return json::Value();
    return store::write_credential_wire(*record);
}

NewAuditEvent new_audit_event(std::string action) {
    NewAuditEvent event;
    event.action = std::move(action);
    event.success = true;
    return event;
}

NewAuditEvent credential_event(std::string action, const store::CredentialRecord& record,
                               std::optional<std::string> target) {
    NewAuditEvent event = new_audit_event(std::move(action));
    event.workspace_id = record.workspace_id;
    event.aws_account_id = record.aws_account_id;
    event.target = std::move(target);
    return event;
}

}  // namespace orvane
