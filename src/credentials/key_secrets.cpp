/*
 * Reads the sealed AWS secret access key stored for an access-key row and opens it with the vault.
 * The database is read inside one with_db call, and the blob is opened after that call returns.
 * The plaintext is checked as UTF-8 before it is handed back as a SecretString. key_secret_stored
 * runs the same lookup without opening anything, and load_key_with_secret reads the row first and
 * then its secret.
 */
#include "credentials/key_secrets.hpp"

#include <optional>
#include <string>

#include "base/text.hpp"
#include "store/credentials_table.hpp"
#include "store/secrets_table.hpp"
#include "vault/secrets.hpp"

namespace orvane::credentials {

Result<SecretString> read_key_secret(app::AppState& state, std::string_view key_id) {
    ORVANE_TRY_ASSIGN(std::optional<store::StoredSecret> stored,
                      app::with_db(state, [&](store::Connection& conn) {
                          return store::read_secret(conn, store::kAwsSecretAccessKey, key_id);
                      }));
    // A missing row is not a database error, so it is turned into not_found here.
    if (!stored)
        return AppError::not_found(
            "No secret is stored locally for this access key. AWS cannot reveal an existing "
            "secret; rotate the key to obtain a new one.");
    // The row's id and kind are the ones persist_key gave to seal_secret along with the blob, so
    // they are passed back unchanged.
    ORVANE_TRY_ASSIGN(SecretBytes plain,
                      vault::open_secret(state.vault, stored->id, stored->kind, stored->blob));
    const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
    // Bytes that open correctly but are not UTF-8 fail as a crypto error rather than producing a
    // lossy string.
    if (!text::is_valid_utf8(text))
        return AppError::crypto("secret is not valid UTF-8");
    // Sized once, so the only copy besides the wiping buffer is the one handed back.
    std::string copy;
    copy.reserve(text.size());
    copy.append(text);
    SecretString secret(std::move(copy));
    secure_zero(copy.data(), copy.capacity());
    return secret;
}

// A present row counts as stored even if its blob would not open; only read_key_secret finds that
// out.
Result<bool> key_secret_stored(app::AppState& state, std::string_view key_id) {
    ORVANE_TRY_ASSIGN(std::optional<store::StoredSecret> stored,
                      app::with_db(state, [&](store::Connection& conn) {
                          return store::read_secret(conn, store::kAwsSecretAccessKey, key_id);
                      }));
    return stored.has_value();
}

Result<KeyWithSecret> load_key_with_secret(app::AppState& state, std::string_view key_id) {
    ORVANE_TRY_ASSIGN(store::AccessKey key, app::with_db(state, [&](store::Connection& conn) {
                          return store::get_access_key(conn, key_id);
                      }));
    // The secret is looked up by the id of the row just read, not by the argument, so both halves
    // come from the same row.
    ORVANE_TRY_ASSIGN(SecretString secret, read_key_secret(state, key.id));
    return KeyWithSecret{std::move(key), std::move(secret)};
}

}  // namespace orvane::credentials
