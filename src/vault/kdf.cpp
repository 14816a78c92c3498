/*
 * Turns a password into a 32-byte key with libargon2's Argon2id, and moves the derivation
 * parameters to and from JSON. derive_key checks the algorithm name, then the costs against
 * libargon2's limits, then the base64 salt, and only then calls compute_argon2id. compute_argon2id
 * fills an argon2_context, plugs in its own aligned block allocator and runs it. new_kdf_params
 * supplies the default costs with a fresh random salt.
 */
#include "vault/kdf.hpp"

#include <argon2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <thread>

#include "base/random.hpp"
#include "vault/base64.hpp"

namespace orvane::vault {
namespace {

// Both the output length handed to libargon2 and the size of the SecretBytes it writes into, so
// the two cannot disagree.
constexpr std::size_t kDerivedKeySize = 32;

// The block memory, aligned to the 64-byte lines the compression function works on.
// libargon2 zeroes it before handing it back.
int allocate_blocks(std::uint8_t** memory, std::size_t size) {
    *memory = static_cast<std::uint8_t*>(std::aligned_alloc(64, size));
    // std::aligned_alloc needs a size that is a multiple of the alignment. Argon2 blocks are 1024
    // bytes, so the size libargon2 requests is one. A null result becomes
    // ARGON2_MEMORY_ALLOCATION_ERROR, which computation_problem reports as "out of memory".
    return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// The size argument is ignored because memory from std::aligned_alloc is released by std::free
// alone.
void free_blocks(std::uint8_t* memory, std::size_t) {
    std::free(memory);
}

// The first parameter that libargon2 would refuse, in the order the stored parameters are
// judged, or nullptr when all are usable.
const char* parameter_problem(const KdfParams& params) {
    if (params.m_cost_kib < 8)
        return "memory cost is too small";
    if (params.p_cost < 1)
        return "not enough threads";
    // The same ceiling libargon2 puts on lanes, 2^24 − 1.
    if (params.p_cost >= (std::uint32_t{1} << 24))
        return "too many threads";
    // Argon2 needs at least 8 KiB per lane. For example, p_cost 4 needs m_cost_kib ≥ 32, so 16
    // fails here with the same text as the first check.
    if (static_cast<std::uint64_t>(params.m_cost_kib) < 8 * std::uint64_t{params.p_cost})
        return "memory cost is too small";
    if (params.t_cost < 1)
        return "time cost is too small";
    return nullptr;
}

// Three codes get their own wording. Every other code, including salt or secret too long, falls
// through to libargon2's own message.
std::string computation_problem(int code) {
    switch (code) {
        case ARGON2_SALT_TOO_SHORT:
            return "salt is too short";
        case ARGON2_PWD_TOO_LONG:
            return "password is too long";
        case ARGON2_MEMORY_ALLOCATION_ERROR:
            return "out of memory";
        default:
            return argon2_error_message(code);
    }
}

}  // namespace

json::Value serialize_kdf_params(const KdfParams& params) {
    return json::Value::object({{"algorithm", params.algorithm},
                                {"m_cost_kib", params.m_cost_kib},
                                {"t_cost", params.t_cost},
                                {"p_cost", params.p_cost},
                                {"salt", params.salt}});
}

// Fields go into a local copy, and out is assigned only when finish reports no error, so a failed
// read leaves out unchanged.
std::optional<json::Error> read(const json::Value& value, KdfParams& out) {
    KdfParams params;
    json::StructReader reader(value, "KdfParams",
                              {"algorithm", "m_cost_kib", "t_cost", "p_cost", "salt"});
    reader.required("algorithm", params.algorithm);
    reader.required("m_cost_kib", params.m_cost_kib);
    reader.required("t_cost", params.t_cost);
    reader.required("p_cost", params.p_cost);
    reader.required("salt", params.salt);
    if (auto error = reader.finish())
        return error;
    out = std::move(params);
    return std::nullopt;
}

Expected<KdfParams, json::Error> deserialize_kdf_params(const json::Value& value) {
    KdfParams params;
    if (auto error = read(value, params))
        return std::move(*error);
    return params;
}

// The costs and algorithm come from KdfParams' member defaults. Only the salt is new, kSaltSize
// random bytes stored as base64.
Result<KdfParams> new_kdf_params() {
    std::array<std::uint8_t, kSaltSize> salt{};
    ORVANE_TRY(random::fill(salt));
    KdfParams params;
    params.salt = base64_encode(salt);
    return params;
}

// The cost ceilings of costs_within_bounds are not applied here. unwrap_data_key checks them
// before calling.
Result<SecretBytes> derive_key(const KdfParams& params, std::span<const std::uint8_t> password) {
    if (params.algorithm != kArgon2id)
        return AppError::crypto("unsupported key derivation algorithm '" + params.algorithm + "'");
    if (const char* problem = parameter_problem(params))
        return AppError::crypto(std::string("invalid Argon2 parameters: ") + problem);
    // The decoded length is not checked here. libargon2 refuses salts under its minimum of 8
    // bytes, which surfaces as "salt is too short".
    auto salt = base64_decode(params.salt);
    if (!salt)
        return AppError::crypto("invalid KDF salt encoding");

    return compute_argon2id({.password = password,
                             .salt = {salt->data(), salt->size()},
                             .m_cost_kib = params.m_cost_kib,
                             .t_cost = params.t_cost,
                             .lanes = params.p_cost});
}

Result<SecretBytes> compute_argon2id(const Argon2idInput& input) {
    // Every length is checked before the 32-bit casts below, so an oversized input fails instead
    // of being truncated into a different derivation.
    const std::string failed = "key derivation failed: ";
    // libargon2 keeps lengths in 32 bits; anything longer must not be truncated into them.
    if (input.password.size() > ARGON2_MAX_PWD_LENGTH)
        return AppError::crypto(failed + computation_problem(ARGON2_PWD_TOO_LONG));
    if (input.salt.size() > ARGON2_MAX_SALT_LENGTH)
        return AppError::crypto(failed + computation_problem(ARGON2_SALT_TOO_LONG));
    if (input.secret.size() > ARGON2_MAX_SECRET ||
        input.associated_data.size() > ARGON2_MAX_AD_LENGTH)
        return AppError::crypto(failed + computation_problem(ARGON2_SECRET_TOO_LONG));

    // Lanes are fixed by the parameters; threads only share the work among them, so the
    // output is the same on every machine.
    const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    SecretBytes key(kDerivedKeySize);
    argon2_context ctx{};
    ctx.out = key.data();
    ctx.outlen = kDerivedKeySize;
    // Only read: without the clear flags libargon2 leaves its inputs alone.
    ctx.pwd = const_cast<std::uint8_t*>(input.password.data());
    ctx.pwdlen = static_cast<std::uint32_t>(input.password.size());
    ctx.salt = const_cast<std::uint8_t*>(input.salt.data());
    ctx.saltlen = static_cast<std::uint32_t>(input.salt.size());
    ctx.secret = const_cast<std::uint8_t*>(input.secret.data());
    ctx.secretlen = static_cast<std::uint32_t>(input.secret.size());
    ctx.ad = const_cast<std::uint8_t*>(input.associated_data.data());
    ctx.adlen = static_cast<std::uint32_t>(input.associated_data.size());
    ctx.t_cost = input.t_cost;
    ctx.m_cost = input.m_cost_kib;
    ctx.lanes = input.lanes;
    // For example, 4 lanes on a 2-core machine run on 2 threads. Zero lanes give zero threads,
    // which libargon2 refuses.
    ctx.threads = std::min(input.lanes, cores);
    ctx.version = ARGON2_VERSION_13;
    ctx.allocate_cbk = allocate_blocks;
    ctx.free_cbk = free_blocks;
    ctx.flags = ARGON2_DEFAULT_FLAGS;

    const int code = argon2_ctx(&ctx, Argon2_id);
    if (code != ARGON2_OK) {
        // Whatever libargon2 may have partly written to the output is cleared before the error is
        // returned.
        key.wipe();
        return AppError::crypto(failed + computation_problem(code));
    }
    return key;
}

}  // namespace orvane::vault
