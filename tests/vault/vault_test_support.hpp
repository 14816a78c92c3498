#pragma once
// Helpers for the vault tests: hex and byte conversions, a recording stand-in for the desktop
// platform, an application state over a migrated in-memory database, and cheap KDF parameters.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform.hpp"
#include "app/state.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"
#include "support/null_platform.hpp"
#include "vault/kdf.hpp"

namespace orvane::vault::fixture {

std::vector<std::uint8_t> from_hex(std::string_view hex);
std::string to_hex(const std::uint8_t* data, std::size_t size);
inline std::string to_hex(const SecretBytes& bytes) {
    return to_hex(bytes.data(), bytes.size());
}
inline std::string text_of(const SecretBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Records events and keychain deletions; everything else is unused by the vault.
class RecordingPlatform final : public testing::NullPlatform {
  public:
    Status emit(std::string_view event, const json::Value& payload) override;
    void keychain_delete(std::string_view service, std::string_view account) override;

    std::vector<std::pair<std::string, json::Value>> events();
    std::vector<std::pair<std::string, std::string>> keychain_deletions();

  private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, json::Value>> m_events;
    std::vector<std::pair<std::string, std::string>> m_deletions;
};

// Installs a random data key: the vault is unlocked without deriving anything.
void unlock_with_random_key(app::AppState& state);

// Argon2id parameters that derive in a millisecond, for tests that do not measure the costs.
KdfParams fast_kdf_params(std::string salt_base64 = "AAECAwQFBgcICQoLDA0ODw==");

// Rows of a table as (column, text) for the assertions that look at stored rows.
std::vector<std::vector<std::string>> query_texts(app::AppState& state, std::string_view sql);

}  // namespace orvane::vault::fixture
