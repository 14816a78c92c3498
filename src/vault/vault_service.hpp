#pragma once
// The vault's operations behind its commands: status, initialisation, unlock, lock with its
// event, password change and the biometric switch-off, plus set_data_key, which installs a key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"
#include "base/secret.hpp"

namespace orvane::app {
class Platform;
}  // namespace orvane::app

namespace orvane::vault {

inline constexpr std::string_view kBiometricKeychainAccount = "biometric-unlock-key";
inline constexpr std::string_view kBiometricUnavailable =
    "Biometric unlock is not available in this build.";

struct KdfSummary {
    std::string algorithm;
    std::uint32_t memory_mib = 0;
    std::uint32_t iterations = 0;
    std::uint32_t parallelism = 0;
    std::uint32_t format_version = 0;
};
constexpr auto describe(const KdfSummary*) {
    using K = KdfSummary;
    return json::record<K>("KdfSummary", json::field("algorithm", &K::algorithm),
                           json::field("memoryMib", &K::memory_mib),
                           json::field("iterations", &K::iterations),
                           json::field("parallelism", &K::parallelism),
                           json::field("formatVersion", &K::format_version));
}

struct VaultStatus {
    bool initialized = false;
    bool unlocked = false;
    bool biometric_supported = false;  // this build never offers biometric unlock
    bool biometric_enabled = false;
    std::uint64_t idle_seconds = 0;
    std::optional<KdfSummary> kdf;
    std::string data_dir;
};
constexpr auto describe(const VaultStatus*) {
    using S = VaultStatus;
    return json::record<S>("VaultStatus", json::field("initialized", &S::initialized),
                           json::field("unlocked", &S::unlocked),
                           json::field("biometricSupported", &S::biometric_supported),
                           json::field("biometricEnabled", &S::biometric_enabled),
                           json::field("idleSeconds", &S::idle_seconds),
                           json::field("kdf", &S::kdf), json::field("dataDir", &S::data_dir));
}

Result<VaultStatus> vault_status_of(app::AppState& state);

// Each receives the password in a buffer that its caller wipes; none keeps a copy.
Status initialize_vault(app::AppState& state, const SecretString& password);
Status unlock_vault(app::AppState& state, const SecretString& password);
Status change_master_password(app::AppState& state, const SecretString& current_password,
                              const SecretString& new_password);
// Locks with the reason "manual", announces it, and reports the status.
Result<VaultStatus> lock_vault_and_report(app::AppState& state, app::Platform& platform);
Result<VaultStatus> disable_biometric(app::AppState& state, app::Platform& platform);

// Installs the data key (the vault is unlocked afterwards) and refreshes the activity time.
// A poisoned key slot leaves the vault locked and reports nothing.
void set_data_key(app::VaultUnlockState& vault, const SecretBytes& data_key);

}  // namespace orvane::vault
