#include "vault/base64.hpp"

#include <sodium.h>

namespace orvane::vault {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    const std::size_t encoded_size =
        sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(encoded_size, '\0');  // includes the terminating NUL libsodium writes
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

std::optional<SecretBytes> base64_decode(std::string_view text) {
    // libsodium's decoder is strict where OpenSSL's is not: with no characters to ignore and no
    // end pointer it rejects white space, missing or extra padding, non-zero trailing bits and
    // anything after the padding.
    if (text.size() % 4 != 0)
        return std::nullopt;
    if (text.empty())
        return SecretBytes{};
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    // Sized exactly, so no spare capacity ever holds decoded bytes.
    SecretBytes out(text.size() / 4 * 3 - padding);
    std::size_t decoded_size = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &decoded_size,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (decoded_size != out.size())
        return std::nullopt;
    return out;
}

}  // namespace orvane::vault
