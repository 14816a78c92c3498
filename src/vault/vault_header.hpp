#pragma once
// VaultHeader, the single row that holds the wrapped data key and its derivation parameters:
// its JSON form and associated data, wrapping and unwrapping the data key under a password,
// and reading and writing the `vault_header` row.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"
#include "store/db.hpp"
#include "vault/encrypted_blob.hpp"
#include "vault/kdf.hpp"

namespace orvane::app {
struct AppState;
}  // namespace orvane::app

namespace orvane::vault {

inline constexpr std::uint32_t kVaultHeaderVersion = 1;

struct VaultHeader {
    std::uint32_t version = kVaultHeaderVersion;
    KdfParams kdf;
    EncryptedBlob wrapped_key;  // the 32-byte data key sealed under the key-encryption key
    std::string created_at;     // RFC 3339 with a numeric offset; kept by password changes
    std::string updated_at;

    bool operator==(const VaultHeader&) const = default;
};

json::Value to_json(const VaultHeader& header);
// Object (any member order, unknown members skipped) or the array of the five values.
std::optional<json::Error> read(const json::Value& value, VaultHeader& out);
// Reads a header that is a whole text: only white space may follow the value.
Expected<VaultHeader, json::Error> parse_vault_header(std::string_view text);

// {"purpose":"orvane:vault-header:v1","version":1,"kdf":{...}}: the parameters are bound into
// the wrapped key, so a header whose costs or salt were edited no longer unwraps.
std::string vault_header_associated_data(const KdfParams& params);

// Seals the data key under the key derived from the password with these parameters.
Result<EncryptedBlob> wrap_data_key(KeyView data_key, const KdfParams& params,
                                    std::span<const std::uint8_t> password);
// The 32-byte data key. A wrong password, edited parameters and a damaged wrapped key are all
// invalid_password; an unsupported version, and costs above the bounds of kdf.hpp (refused as
// an edit), fail before anything is derived.
Result<SecretBytes> unwrap_data_key(const VaultHeader& header,
                                    std::span<const std::uint8_t> password);

// Writes the row with id 1, replacing the header it held.
Status save_vault_header(store::Connection& conn, const VaultHeader& header);
// None when the vault has not been initialized.
Result<std::optional<VaultHeader>> load_vault_header(store::Connection& conn);
// load_vault_header under the state's database lock.
Result<std::optional<VaultHeader>> load_vault_header(app::AppState& state);

}  // namespace orvane::vault
