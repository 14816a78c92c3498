#include "credentials/credential_store.hpp"

#include <utility>

#include "store/credentials_table.hpp"
#include "store/secrets_table.hpp"

namespace orvane::credentials {

Result<store::CredentialRecord> load_credential(app::AppState& state, std::string_view id) {
    return app::with_db(state,
                        [&](store::Connection& conn) { return store::get_credential(conn, id); });
}

Status save_credential(app::AppState& state, const store::CredentialRecord& record) {
    return app::with_db(
        state, [&](store::Connection& conn) { return store::save_credential(conn, record); });
}

Status delete_credential(app::AppState& state, std::string_view id) {
    return app::with_db(
        state, [&](store::Connection& conn) { return store::delete_credential_row(conn, id); });
}

Status save_access_key(app::AppState& state, const store::AccessKey& key) {
    return app::with_db(state,
                        [&](store::Connection& conn) { return store::save_access_key(conn, key); });
}

Status delete_key_secret(app::AppState& state, std::string_view key_row_id) {
    return app::with_db(state, [&](store::Connection& conn) {
        return store::delete_secret(conn, store::kAwsSecretAccessKey, key_row_id);
    });
}

Result<std::vector<store::CredentialRecord>> credentials_list(app::AppState& state) {
    return app::with_db(state,
                        [](store::Connection& conn) { return store::list_credentials(conn); });
}

app::NewAuditEvent new_audit_event(std::string action) {
    app::NewAuditEvent event;
    event.action = std::move(action);
    event.success = true;
    return event;
}

app::NewAuditEvent credential_event(std::string action, const store::CredentialRecord& record,
                                    std::optional<std::string> target) {
    app::NewAuditEvent event = new_audit_event(std::move(action));
    event.workspace_id = record.workspace_id;
    event.aws_account_id = record.aws_account_id;
    event.target = std::move(target);
    return event;
}

}  // namespace orvane::credentials
