#include "credentials/credential_local.hpp"

#include <utility>

#include "app/audit.hpp"
#include "app/clipboard.hpp"
#include "app/settings.hpp"
#include "credentials/credential_name.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/key_secrets.hpp"
#include "store/credentials_table.hpp"

namespace orvane::credentials {

Result<store::CredentialRecord> update_credential_metadata(
    app::AppState& state, std::string_view id, const store::CredentialMetadata& metadata,
    const std::optional<std::string>& rotation_due_at) {
    auto held = app::lock_credential(state, id);
    ORVANE_TRY_ASSIGN(store::CredentialRecord record, load_credential(state, id));
    ORVANE_TRY(validate_credential_name(metadata.name));
    record.metadata = metadata;
    if (rotation_due_at && !rotation_due_at->empty())
        record.rotation_due_at = rotation_due_at;
    else
        record.rotation_due_at.reset();
    ORVANE_TRY(save_credential(state, record));
    return load_credential(state, id);
}

Status forget_credential_locally(app::AppState& state, std::string_view id) {
    auto held = app::lock_credential(state, id);
    ORVANE_TRY_ASSIGN(store::CredentialRecord record, load_credential(state, id));
    // Secrets first: a row left behind by a failed deletion is harmless, a secret is not.
    for (const auto& key : record.keys) (void)delete_key_secret(state, key.id);
    ORVANE_TRY(delete_credential(state, id));
    app::record_audit(
        state, credential_event("credential.local_record_removed", record, record.user_name));
    return {};
}

Result<SecretString> reveal_key_secret(app::AppState& state, std::string_view key_id) {
    ORVANE_TRY_ASSIGN(KeyWithSecret loaded, load_key_with_secret(state, key_id));
    return std::move(loaded.secret);
}

Result<KeyField> parse_key_field(std::string_view field) {
    if (field == "access_key_id")
        return KeyField::AccessKeyId;
    if (field == "secret_access_key")
        return KeyField::SecretAccessKey;
    return validation_error("Unknown field.");
}

Status copy_key_field(app::AppState& state, app::Platform& platform, app::TaskPool& pool,
                      std::string_view key_id, std::string_view field) {
    ORVANE_TRY_ASSIGN(store::AccessKey key, app::with_db(state, [&](store::Connection& conn) {
                          return store::get_access_key(conn, key_id);
                      }));
    ORVANE_TRY_ASSIGN(app::AppSettings settings, app::read_settings(state));
    ORVANE_TRY_ASSIGN(KeyField which, parse_key_field(field));
    if (which == KeyField::AccessKeyId)
        return app::copy_to_clipboard(platform, pool, SecretString(key.access_key_id),
                                      settings.clipboard_clear_seconds);
    ORVANE_TRY_ASSIGN(KeyWithSecret loaded, load_key_with_secret(state, key.id));
    return app::copy_to_clipboard(platform, pool, std::move(loaded.secret),
                                  settings.clipboard_clear_seconds);
}

}  // namespace orvane::credentials
