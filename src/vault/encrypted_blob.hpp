#pragma once
// AES-256-GCM sealing and opening of EncryptedBlob (seal_blob/open_blob) under a 32-byte key and
// caller-chosen associated data.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/secret.hpp"
#include "store/encrypted_blob.hpp"

namespace orvane::vault {

using store::EncryptedBlob;
using store::kEncryptedBlobVersion;
using store::parse_encrypted_blob;
using store::write_encrypted_blob;

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kKeySize = 32;

using KeyView = std::span<const std::uint8_t, kKeySize>;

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
