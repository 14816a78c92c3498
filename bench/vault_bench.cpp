// Unlocking the vault (Argon2id with the standard costs, then unwrapping the data key) next to
// a direct libargon2 call with the same parameters: the ratio shows what the vault adds. Also
// sealing and opening one secret, and the strength rule.

#include <argon2.h>
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "base/random.hpp"
#include "vault/base64.hpp"
#include "vault/encrypted_blob.hpp"
#include "vault/kdf.hpp"
#include "vault/password_strength.hpp"
#include "vault/secrets.hpp"
#include "vault/vault_header.hpp"

namespace {

using namespace orvane;
using namespace orvane::vault;

// Fixed password used both to wrap the data key in standard_header and to unwrap it in each
// BM_Unlock iteration, so every unwrap derives the matching key.
constexpr std::string_view kPassword = "Tangerine-Harbor-42";

// Builds a header the way a new vault would: a random 32-byte data key, fresh KDF parameters from
// new_kdf_params, and that key wrapped under kPassword with those parameters.
VaultHeader standard_header() {
    std::array<std::uint8_t, 32> data_key{};
    (void)random::fill(data_key);
    const KdfParams params = new_kdf_params().value();
    EncryptedBlob wrapped = wrap_data_key(data_key, params, as_bytes(kPassword)).value();
    return VaultHeader{kVaultHeaderVersion, params, std::move(wrapped), "t", "t"};
}

void BM_Unlock(benchmark::State& state) {
    // Built once outside the timed loop, so each iteration measures only unwrap_data_key: one
    // Argon2id derivation plus the unwrap.
    const VaultHeader header = standard_header();
    for (auto _ : state) {
        auto key = unwrap_data_key(header, as_bytes(kPassword));
        benchmark::DoNotOptimize(key.value().data());
    }
}
// Each iteration takes milliseconds, so results are shown in milliseconds. Wall-clock time is used
// because CPU time of the calling thread alone would miss work done on other threads, and a
// three-second minimum gathers enough iterations.
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// libargon2's own one-call interface, with as many threads as lanes.
void BM_DirectArgon2id(benchmark::State& state) {
    const KdfParams params = new_kdf_params().value();
    // The same kind of parameters as the vault path, with the salt decoded once before the loop so
    // only the hash call is timed.
    const auto salt = base64_decode(params.salt).value();
    // 32 output bytes, matching the data key length.
    std::array<std::uint8_t, 32> out{};
    for (auto _ : state) {
        const int code =
            argon2id_hash_raw(params.t_cost, params.m_cost_kib, params.p_cost, kPassword.data(),
                              kPassword.size(), salt.data(), salt.size(), out.data(), out.size());
        // A failing hash marks the run skipped with libargon2's message, so no time is reported
        // for a failed call.
        if (code != ARGON2_OK)
            state.SkipWithError(argon2_error_message(code));
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DirectArgon2id)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_SealBlob(benchmark::State& state) {
    std::array<std::uint8_t, 32> key{};
    (void)random::fill(key);
    const std::string_view secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    // Associated data is built once outside the loop, so only seal_blob is timed.
    const std::string ad =
        secret_associated_data(store::kAwsSecretAccessKey, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    for (auto _ : state) benchmark::DoNotOptimize(seal_blob(key, as_bytes(secret), ad));
}
BENCHMARK(BM_SealBlob)->Unit(benchmark::kMicrosecond);

void BM_OpenBlob(benchmark::State& state) {
    std::array<std::uint8_t, 32> key{};
    (void)random::fill(key);
    const std::string ad =
        secret_associated_data(store::kAwsSecretAccessKey, "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    // Sealed once with the same key and associated data, so every timed open_blob works on the
    // same blob.
    const EncryptedBlob blob =
        seal_blob(key, as_bytes("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"), ad).value();
    for (auto _ : state) benchmark::DoNotOptimize(open_blob(key, blob, ad));
}
BENCHMARK(BM_OpenBlob)->Unit(benchmark::kMicrosecond);

void BM_PasswordStrength(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(evaluate_password_strength("correct horse battery staple \u00e9"));
}
BENCHMARK(BM_PasswordStrength)->Unit(benchmark::kMicrosecond);

}  // namespace

// Google Benchmark supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
