#include "vault/vault_service.hpp"

#include <cstring>

#include "app/audit.hpp"
#include "app/lock_triggers.hpp"
#include "app/platform.hpp"
#include "app/settings.hpp"
#include "app/startup.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "vault/encrypted_blob.hpp"
#include "vault/password_strength.hpp"
#include "vault/vault_header.hpp"

namespace orvane::vault {
namespace {

KdfSummary summarize(const VaultHeader& header) {
    return KdfSummary{header.kdf.algorithm, header.kdf.m_cost_kib / 1024, header.kdf.t_cost,
                      header.kdf.p_cost, header.version};
}

void record_vault_action(app::AppState& state, std::string_view action) {
    app::NewAuditEvent event;
    event.action = std::string(action);
    event.success = true;
    app::record_audit(state, std::move(event));
}

Status require_strong(const SecretString& password) {
    if (!evaluate_password_strength(password.view()).acceptable)
        return AppError::validation(std::string(kWeakMasterPassword));
    return {};
}

Status save_vault_header(app::AppState& state, const VaultHeader& header) {
    return app::with_db(state,
                        [&](store::Connection& conn) { return save_vault_header(conn, header); });
}

Result<VaultHeader> require_header(app::AppState& state) {
    ORVANE_TRY_ASSIGN(auto header, load_vault_header(state));
    if (!header)
        return AppError::vault_not_initialized();
    return std::move(*header);
}

}  // namespace

Result<VaultStatus> vault_status_of(app::AppState& state) {
    ORVANE_TRY_ASSIGN(const auto header, load_vault_header(state));
    ORVANE_TRY_ASSIGN(const app::AppSettings settings, app::read_settings(state));
    VaultStatus status;
    status.unlocked = app::is_vault_unlocked(state.vault);
    // The wrap row alone means nothing: it counts only while the setting is on.
    if (settings.biometric_unlock_enabled) {
        ORVANE_TRY_ASSIGN(const auto wrap, app::with_db(state, [](store::Connection& conn) {
                              return app::get_setting(conn, app::kBiometricWrapKey);
                          }));
        status.biometric_enabled = wrap.has_value();
    }
    status.idle_seconds = idle_seconds(state.vault);
    status.initialized = header.has_value();
    if (header)
        status.kdf = summarize(*header);
    status.data_dir = state.db_path.parent_path().string();
    return status;
}

Status initialize_vault(app::AppState& state, const SecretString& password) {
    // An existing vault is refused before the password is judged: nothing is said about a
    // password that could not be used anyway.
    ORVANE_TRY_ASSIGN(const auto existing, load_vault_header(state));
    if (existing)
        return AppError::vault_already_initialized();
    ORVANE_TRY(require_strong(password));
    ORVANE_TRY_ASSIGN(const KdfParams params, new_kdf_params());

    SecretBytes data_key(kKeySize);
    ORVANE_TRY(random::fill({data_key.data(), data_key.size()}));
    ORVANE_TRY_ASSIGN(EncryptedBlob wrapped, wrap_data_key(KeyView(data_key.data(), kKeySize),
                                                           params, as_bytes(password.view())));

    const std::string now = clock::format_offset(clock::now());
    const VaultHeader header{kVaultHeaderVersion, params, std::move(wrapped), now, now};
    // The key is installed only once the header holding it is stored: a vault whose key
    // exists nowhere on disk must never seal anything.
    ORVANE_TRY(save_vault_header(state, header));
    set_data_key(state.vault, data_key);
    record_vault_action(state, "vault.initialized");
    return {};
}

Status unlock_vault(app::AppState& state, const SecretString& password) {
    ORVANE_TRY_ASSIGN(const VaultHeader header, require_header(state));
    ORVANE_TRY_ASSIGN(const SecretBytes data_key,
                      unwrap_data_key(header, as_bytes(password.view())));
    set_data_key(state.vault, data_key);
    record_vault_action(state, "vault.unlocked");
    return {};
}

Status change_master_password(app::AppState& state, const SecretString& current_password,
                              const SecretString& new_password) {
    ORVANE_TRY_ASSIGN(const VaultHeader old_header, require_header(state));
    // The current password is proven before the new one is judged, so a caller who does not
    // know it learns nothing from the strength rule.
    ORVANE_TRY_ASSIGN(const SecretBytes data_key,
                      unwrap_data_key(old_header, as_bytes(current_password.view())));
    ORVANE_TRY(require_strong(new_password));
    ORVANE_TRY_ASSIGN(const KdfParams params, new_kdf_params());
    ORVANE_TRY_ASSIGN(EncryptedBlob wrapped, wrap_data_key(KeyView(data_key.data(), kKeySize),
                                                           params, as_bytes(new_password.view())));

    const VaultHeader header{kVaultHeaderVersion, params, std::move(wrapped), old_header.created_at,
                             clock::format_offset(clock::now())};
    ORVANE_TRY(save_vault_header(state, header));
    set_data_key(state.vault, data_key);
    record_vault_action(state, "vault.password_changed");
    return {};
}

Result<VaultStatus> lock_vault_and_report(app::AppState& state, app::Platform& platform) {
    app::lock_vault(state, app::LockReason::Manual);
    // Announced even when the vault was already locked, so every open view settles.
    (void)app::emit_vault_locked(platform, app::LockReason::Manual);
    return vault_status_of(state);
}

Result<VaultStatus> disable_biometric(app::AppState& state, app::Platform& platform) {
    // An absent item is the normal case in this build; the outcome is not looked at.
    platform.keychain_delete(app::kAppIdentifier, kBiometricKeychainAccount);
    ORVANE_TRY(app::with_db(state, [](store::Connection& conn) {
        return app::delete_setting(conn, app::kBiometricWrapKey);
    }));
    ORVANE_TRY_ASSIGN(app::AppSettings settings, app::read_settings(state));
    settings.biometric_unlock_enabled = false;
    ORVANE_TRY(app::with_db(
        state, [&](store::Connection& conn) { return app::save_app_settings(conn, settings); }));
    return vault_status_of(state);
}

void set_data_key(app::VaultUnlockState& vault, const SecretBytes& data_key) {
    app::DataKey key{};
    if (data_key.size() != key.size())
        return;
    std::memcpy(key.data(), data_key.data(), key.size());
    // A poisoned slot keeps the vault locked; there is nobody to tell but the next command.
    (void)app::install_data_key(vault, key);
    secure_zero(key.data(), key.size());
    app::touch_activity(vault);
}

}  // namespace orvane::vault
