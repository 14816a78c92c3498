#pragma once
// KdfParams, the Argon2id parameters of one key derivation, and derive_key, which turns a
// password into a 32-byte key-encryption key with them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"

namespace orvane::vault {

inline constexpr std::string_view kArgon2id = "argon2id";
// The costs of every new vault, password change and backup.
inline constexpr std::uint32_t kDefaultMemoryKib = 65536;
inline constexpr std::uint32_t kDefaultPasses = 3;
inline constexpr std::uint32_t kDefaultLanes = 4;
inline constexpr std::size_t kSaltSize = 16;

// Costs that stored parameters (a vault header, a backup file) may ask for. They are read from
// disk, so without a ceiling a crafted file could demand terabytes of memory or years of passes
// and hold the command (and every one waiting behind it); the standard costs are far inside.
inline constexpr std::uint32_t kMaxMemoryKib = 1024 * 1024;
inline constexpr std::uint32_t kMaxPasses = 16;
inline constexpr std::uint32_t kMaxLanes = 64;

struct KdfParams {
    std::string algorithm{kArgon2id};
    std::uint32_t m_cost_kib = kDefaultMemoryKib;
    std::uint32_t t_cost = kDefaultPasses;
    std::uint32_t p_cost = kDefaultLanes;
    std::string salt;  // standard padded base64

    bool operator==(const KdfParams&) const = default;
};

inline bool costs_within_bounds(const KdfParams& params) {
    return params.m_cost_kib <= kMaxMemoryKib && params.t_cost <= kMaxPasses &&
           params.p_cost <= kMaxLanes;
}

// {"algorithm":...,"m_cost_kib":...,"t_cost":...,"p_cost":...,"salt":...}
json::Value serialize_kdf_params(const KdfParams& params);
// Object (any member order, unknown members skipped) or the array of the five values.
std::optional<json::Error> read(const json::Value& value, KdfParams& out);
Expected<KdfParams, json::Error> deserialize_kdf_params(const json::Value& value);

// The standard costs and 16 fresh random salt bytes.
Result<KdfParams> new_kdf_params();

// Argon2id (version 0x13), 32 bytes of output, no secret and no associated data. The output
// does not depend on how many threads compute it. Failures are kind crypto: the algorithm,
// then the parameters, then the salt's encoding are checked before anything is computed.
Result<SecretBytes> derive_key(const KdfParams& params, std::span<const std::uint8_t> password);

// The full Argon2id of RFC 9106 (version 0x13, 32-byte output), with the secret and associated
// data that derive_key leaves empty; it holds no parameter checks of its own beyond libargon2's.
struct Argon2idInput {
    std::span<const std::uint8_t> password;
    std::span<const std::uint8_t> salt;
    std::span<const std::uint8_t> secret;
    std::span<const std::uint8_t> associated_data;
    std::uint32_t m_cost_kib = 0;
    std::uint32_t t_cost = 0;
    std::uint32_t lanes = 0;
};
// crypto "key derivation failed: ..." when libargon2 refuses or cannot allocate.
Result<SecretBytes> compute_argon2id(const Argon2idInput& input);

}  // namespace orvane::vault
