/*
 * Holds the vault's unlock state and the operations that install, read and drop its data key. The
 * key lives in a heap-allocated DataKeyBlock inside a guarded slot, and a non-null slot is what
 * counts as unlocked. lock_vault wipes and drops the key, empties the session cache and the SSO
 * flows, and writes an audit row only when the vault had been unlocked. The activity time starts
 * at construction, and idle_seconds measures from it.
 */
#include "app/state.hpp"

#include "app/audit.hpp"

namespace orvane::app {

// The key is copied into its own heap block, which wipe later zeroes in place.
DataKeyBlock::DataKeyBlock(const DataKey& key) : m_key(std::make_unique<DataKey>(key)) {}

DataKeyBlock::~DataKeyBlock() {
    wipe();
}

void DataKeyBlock::wipe() {
    secure_zero(m_key->data(), m_key->size());
}

AppState::AppState(store::Connection connection, std::filesystem::path database_path)
    : db(std::move(connection)), db_path(std::move(database_path)) {
    // The guard is bypassed because no other thread can see the state during construction.
    vault.last_activity.unguarded() = std::chrono::steady_clock::now();
}

// Members are released in declaration order by the compiler; the key block zeroes itself.
AppState::~AppState() = default;

std::string_view lock_reason_word(LockReason reason) {
    // The enum value indexes the word table directly.
    return k_lock_reason_words[static_cast<std::size_t>(reason)];
}

bool is_vault_unlocked(VaultUnlockState& vault) {
    auto key = vault.data_key.lock();
    // A lock that cannot be taken also reads as locked.
    return key && **key != nullptr;
}

std::uint64_t idle_seconds(VaultUnlockState& vault) {
    auto last = vault.last_activity.lock();
    // A failed lock or a clock behind the stamp yields zero idle seconds, so the inactivity lock
    // does not fire.
    if (!last)
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (now < **last)
        return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now - **last).count());
}

void touch_activity(VaultUnlockState& vault) {
    if (auto last = vault.last_activity.lock())
        **last = std::chrono::steady_clock::now();
}

void clear_session_cache(Guarded<SessionCache>& sessions) {
    if (auto cache = sessions.lock())
        (*cache)->clear();
}

void forget_session(Guarded<SessionCache>& sessions, std::string_view account_id) {
    if (auto cache = sessions.lock())
        (*cache)->erase(std::string(account_id));
}

void lock_vault(AppState& state, LockReason reason) {
    // Read before anything is cleared, because the steps below make the vault look locked.
    const bool was_unlocked = is_vault_unlocked(state.vault);
    // One lock at a time: the key, then the sessions, then the flows, then the database.
    if (auto key = state.vault.data_key.lock()) {
        if (**key) {
            (**key)->wipe();
            (*key)->reset();
        }
    }
    clear_session_cache(state.sessions);
    if (auto flows = state.sso_flows.lock())
        (*flows)->clear();
    // Only a real change of state is audited, so locking again (for example exit after window
    // close) adds no second row.
    if (!was_unlocked)
        return;
    // Locking never fails: with a poisoned database lock the vault is still locked, unrecorded.
    auto conn = state.db.lock();
    if (!conn)
        return;
    NewAuditEvent event;
    event.action = "vault.locked";
    event.details = json::Value::object({{"reason", std::string(lock_reason_word(reason))}});
    (void)insert_audit_event(**conn, event);
}

Status install_data_key(VaultUnlockState& vault, const DataKey& key) {
    auto slot = vault.data_key.lock();
    if (!slot)
        return AppError::vault_state_poisoned();
    // The old key is zeroed before its block is replaced.
    if (**slot)
        (**slot)->wipe();
    **slot = std::make_unique<DataKeyBlock>(key);
    return {};
}

Result<SecretBytes> current_data_key(VaultUnlockState& vault) {
    auto slot = vault.data_key.lock();
    if (!slot)
        return AppError::vault_state_poisoned();
    if (!**slot)
        return AppError::vault_locked();
    const DataKey& key = (**slot)->key();
    // The caller gets its own copy of the key bytes; the block in the slot stays in place.
    return SecretBytes(key.data(), key.size());
}

}  // namespace orvane::app
