#pragma once
// EncryptedBlob, the sealed-value record {"v", "nonce", "ct"}, and its JSON form. Sealing and
// opening live in the vault.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace orvane::store {

inline constexpr std::uint32_t kEncryptedBlobVersion = 1;

struct EncryptedBlob {
    std::uint32_t v = kEncryptedBlobVersion;
    std::string nonce;  // 12 bytes, standard padded base64
    std::string ct;     // ciphertext followed by the 16-byte tag, standard padded base64

    bool operator==(const EncryptedBlob&) const = default;
};

// {"v":1,"nonce":"...","ct":"..."}
json::Value to_json(const EncryptedBlob& blob);
// Object (any member order, unknown members skipped) or the array [v, nonce, ct].
std::optional<json::Error> read(const json::Value& value, EncryptedBlob& out);
// Reads a blob that is a whole text: only white space may follow the value.
Expected<EncryptedBlob, json::Error> parse_encrypted_blob(std::string_view text);
std::string write_encrypted_blob(const EncryptedBlob& blob);

}  // namespace orvane::store
