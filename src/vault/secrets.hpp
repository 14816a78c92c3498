#pragma once
// Secrets sealed under the vault's data key (seal_secret/open_secret); the rows that keep them
// are in store/secrets_table.hpp.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "store/secrets_table.hpp"
#include "vault/encrypted_blob.hpp"

namespace orvane::app {
struct VaultUnlockState;
}  // namespace orvane::app

namespace orvane::vault {

// "orvane:secret:v1:" + kind + ":" + row id: binds a sealed secret to its kind and its row.
std::string secret_associated_data(std::string_view kind, std::string_view row_id);

// Seal and open under the data key, holding the data-key lock for the whole AES-GCM step so a
// concurrent lock waits and then wipes the key. vault_locked while locked; "vault state
// poisoned" when the key's lock is poisoned; otherwise the result of seal_blob/open_blob, after
// which the activity time is refreshed.
Result<EncryptedBlob> seal_secret(app::VaultUnlockState& vault, std::string_view row_id,
                                  std::string_view kind, std::span<const std::uint8_t> plaintext);
Result<SecretBytes> open_secret(app::VaultUnlockState& vault, std::string_view row_id,
                                std::string_view kind, const EncryptedBlob& blob);

}  // namespace orvane::vault
