#include "vault/secrets.hpp"

#include <optional>
#include <type_traits>

#include "app/state.hpp"

namespace orvane::vault {
namespace {

constexpr std::string_view kSecretLabel = "orvane:secret:v1:";

// Runs one AES-GCM step with the data key while its lock is held. The key is used in place,
// never copied out of its block.
template <typename Step>
auto with_data_key(app::VaultUnlockState& vault, Step step) -> std::invoke_result_t<Step, KeyView> {
    std::optional<std::invoke_result_t<Step, KeyView>> result;
    {
        auto slot = vault.data_key.lock();
        if (!slot)
            return AppError::vault_state_poisoned();
        if (!**slot)
            return AppError::vault_locked();
        result.emplace(step(KeyView((**slot)->key())));
    }
    // Taken only after the data-key lock is released: the two are never held together.
    app::touch_activity(vault);
    return std::move(*result);
}

}  // namespace

std::string secret_associated_data(std::string_view kind, std::string_view row_id) {
    std::string ad;
    ad.reserve(kSecretLabel.size() + kind.size() + 1 + row_id.size());
    ad.append(kSecretLabel).append(kind).append(":").append(row_id);
    return ad;
}

Result<EncryptedBlob> seal_secret(app::VaultUnlockState& vault, std::string_view row_id,
                                  std::string_view kind, std::span<const std::uint8_t> plaintext) {
    const std::string ad = secret_associated_data(kind, row_id);
    return with_data_key(vault, [&](KeyView key) { return seal_blob(key, plaintext, ad); });
}

Result<SecretBytes> open_secret(app::VaultUnlockState& vault, std::string_view row_id,
                                std::string_view kind, const EncryptedBlob& blob) {
    const std::string ad = secret_associated_data(kind, row_id);
    return with_data_key(vault, [&](KeyView key) { return open_blob(key, blob, ad); });
}

}  // namespace orvane::vault
