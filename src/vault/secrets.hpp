#pragma once
// Secrets sealed under the vault's data key (seal_secret/open_secret) and the rows of the
// `secrets` table that keep them (upsert_secret_row, read_secret, delete_secret).

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "app/secret.hpp"
#include "store/db.hpp"
#include "vault/encrypted_blob.hpp"

namespace orvane {
struct VaultUnlockState;
}

namespace orvane::vault {

// The kinds of secret the program creates.
inline constexpr std::string_view kAwsSecretAccessKey = "aws_secret_access_key";
inline constexpr std::string_view kAccountSecret = "account_secret";

// "orvane:secret:v1:" + kind + ":" + row id: binds a sealed secret to its kind and its row.
std::string secret_associated_data(std::string_view kind, std::string_view row_id);

// Seal and open under the data key, holding the data-key lock for the whole AES-GCM step so a
// concurrent lock waits and then wipes the key. vault_locked while locked; "vault state
// poisoned" when the key's lock is poisoned; otherwise the result of seal_blob/open_blob, after
// which the activity time is refreshed.
Result<EncryptedBlob> seal_secret(VaultUnlockState& vault, std::string_view row_id,
                                  std::string_view kind, std::span<const std::uint8_t> plaintext);
Result<SecretBytes> open_secret(VaultUnlockState& vault, std::string_view row_id,
                                std::string_view kind, const EncryptedBlob& blob);

struct StoredSecret {
    std::string id;  // the row id: open the blob under this id, never under ref_id
    std::string kind;
    std::string ref_id;
    EncryptedBlob blob;
};

// Inserts the row, or replaces id, blob and created_at of the row for (kind, ref_id).
Status upsert_secret_row(db::Connection& conn, std::string_view row_id, std::string_view kind,
                         std::string_view ref_id, const EncryptedBlob& blob);
Result<std::optional<StoredSecret>> read_secret(db::Connection& conn, std::string_view kind,
                                                std::string_view ref_id);
// Deleting an absent secret succeeds.
Status delete_secret(db::Connection& conn, std::string_view kind, std::string_view ref_id);

}  // namespace orvane::vault
