#pragma once
// Standard padded base64 (RFC 4648 alphabet): encoding always pads, decoding is strict.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/secret.hpp"

namespace orvane::vault {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes standard padded base64 and nothing else: only the standard alphabet, the "=" padding
// present and canonical, no white space, and the unused low bits of the last character zero.
// Nonces, tags, salts and sealed secrets are all compared after decoding, so one text must
// map to one byte string and back. nullopt when the text is not in that form. The result is
// wiped on release because some callers decode plaintext secrets.
std::optional<SecretBytes> base64_decode(std::string_view text);

}  // namespace orvane::vault
