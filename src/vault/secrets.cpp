#include "vault/secrets.hpp"

#include <optional>
#include <type_traits>

#include "app/clock.hpp"
#include "app/state.hpp"

namespace orvane::vault {
namespace {

constexpr std::string_view kSecretLabel = "orvane:secret:v1:";

// Runs one AES-GCM step with the data key while its lock is held. The key is used in place,
// never copied out of its block.
template <typename Step>
auto with_data_key(VaultUnlockState& vault, Step step) -> std::invoke_result_t<Step, KeyView> {
    std::optional<std::invoke_result_t<Step, KeyView>> result;
    {
        auto slot = vault.data_key.lock();
        if (!slot)
            return AppError::vault_state_poisoned();
        if (!**slot)
            return AppError::vault_locked();
        result.emplace(step(KeyView((**slot)->key())));
    }
    // Taken only after the data-key lock is released: the two are never held together.
    touch_activity(vault);
    return std::move(*result);
}

}  // namespace

std::string secret_associated_data(std::string_view kind, std::string_view row_id) {
    std::string ad;
    ad.reserve(kSecretLabel.size() + kind.size() + 1 + row_id.size());
    ad.append(kSecretLabel).append(kind).append(":").append(row_id);
    return ad;
}

Result<EncryptedBlob> seal_secret(VaultUnlockState& vault, std::string_view row_id,
                                  std::string_view kind, std::span<const std::uint8_t> plaintext) {
    const std::string ad = secret_associated_data(kind, row_id);
    return with_data_key(vault, [&](KeyView key) { return seal_blob(key, plaintext, ad); });
}

Result<SecretBytes> open_secret(VaultUnlockState& vault, std::string_view row_id,
                                std::string_view kind, const EncryptedBlob& blob) {
    const std::string ad = secret_associated_data(kind, row_id);
    return with_data_key(vault, [&](KeyView key) { return open_blob(key, blob, ad); });
}

Status upsert_secret_row(db::Connection& conn, std::string_view row_id, std::string_view kind,
                         std::string_view ref_id, const EncryptedBlob& blob) {
    const std::string blob_text = write_encrypted_blob(blob);
    const std::string created_at = clock::now_z();
    ORVANE_TRY_ASSIGN(auto statement,
                      conn.prepare("INSERT INTO secrets (id, kind, ref_id, blob, created_at) "
                                   "VALUES (?1, ?2, ?3, ?4, ?5)\n"
                                   "         ON CONFLICT(kind, ref_id) DO UPDATE SET id = "
                                   "excluded.id, blob = excluded.blob, created_at = "
                                   "excluded.created_at"));
    statement.bind_all(row_id, kind, ref_id, blob_text, created_at);
    return statement.run();
}

Result<std::optional<StoredSecret>> read_secret(db::Connection& conn, std::string_view kind,
                                                std::string_view ref_id) {
    ORVANE_TRY_ASSIGN(auto statement,
                      conn.prepare("SELECT id, blob FROM secrets WHERE kind = ?1 AND ref_id = ?2"));
    statement.bind_all(kind, ref_id);
    ORVANE_TRY_ASSIGN(const bool has_row, statement.step());
    if (!has_row)
        return std::optional<StoredSecret>{};
    const db::Row row = statement.row();
    ORVANE_TRY_ASSIGN(std::string id, row.text("id"));
    ORVANE_TRY_ASSIGN(std::string blob_text, row.text("blob"));
    auto blob = parse_encrypted_blob(blob_text);
    if (!blob)
        return json_error(blob.error().describe());
    return std::optional<StoredSecret>(StoredSecret{std::move(id), std::string(kind),
                                                    std::string(ref_id), std::move(blob).value()});
}

Status delete_secret(db::Connection& conn, std::string_view kind, std::string_view ref_id) {
    ORVANE_TRY_ASSIGN(auto statement,
                      conn.prepare("DELETE FROM secrets WHERE kind = ?1 AND ref_id = ?2"));
    statement.bind_all(kind, ref_id);
    return statement.run();
}

}  // namespace orvane::vault
