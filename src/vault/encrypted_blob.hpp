#pragma once
// EncryptedBlob, the sealed-value record, its JSON form, and AES-256-GCM sealing and opening
// (seal_blob/open_blob) under a 32-byte key and caller-chosen associated data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/error.hpp"
#include "app/json.hpp"
#include "app/secret.hpp"

namespace orvane::vault {

inline constexpr std::uint32_t kEncryptedBlobVersion = 1;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeySize = 32;

using KeyView = std::span<const std::uint8_t, kKeySize>;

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

// Seals under a fresh random nonce. Fails with crypto "random generator unavailable: ..." or
// "encryption failed" (beyond GCM's limits).
Result<EncryptedBlob> seal_blob(KeyView key, std::span<const std::uint8_t> plaintext,
                                std::string_view associated_data);
// Opens a blob; the plaintext is released to the caller only after the tag has verified.
// Checks, in order: version, nonce encoding, nonce length, ciphertext encoding, tag.
Result<SecretBytes> open_blob(KeyView key, const EncryptedBlob& blob,
                              std::string_view associated_data);

// Text as the byte span the seal and open functions take.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace orvane::vault
