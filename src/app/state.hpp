#pragma once
// AppState: the one process-wide application state, its per-member locks, and the shared
// operations on the unlocked vault: lock_vault, is_vault_unlocked, idle_seconds,
// clear_session_cache, touch_activity.
//
// Lock order: where one operation holds two locks at once it takes `db` first and
// `vault.data_key` second, never the other way round. No lock is held while AWS is called.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "aws/session.hpp"
#include "base/error.hpp"
#include "base/guarded.hpp"
#include "base/json_record.hpp"
#include "base/keyed_mutex.hpp"
#include "base/secret.hpp"
#include "store/db.hpp"

namespace orvane::app {

using DataKey = std::array<std::uint8_t, 32>;

// The 32-byte data key in a heap block of its own, zeroed before the block is released.
class DataKeyBlock {
  public:
    explicit DataKeyBlock(const DataKey& key);
    ~DataKeyBlock();
    DataKeyBlock(const DataKeyBlock&) = delete;
    DataKeyBlock& operator=(const DataKeyBlock&) = delete;
    const DataKey& key() const { return *m_key; }
    // Zeros the key in place; the vault-lock test reads the block after this.
    void wipe();

  private:
    std::unique_ptr<DataKey> m_key;
};

struct VaultUnlockState {
    // Absent: locked. Present: unlocked, and this key seals every secret.
    Guarded<std::unique_ptr<DataKeyBlock>> data_key;
    Guarded<std::chrono::steady_clock::time_point> last_activity;
};

using SessionCache = std::unordered_map<std::string, std::unique_ptr<aws::AccountSession>>;
using SsoFlows = std::unordered_map<std::string, std::unique_ptr<aws::SsoFlow>>;

struct AppState {
    AppState(store::Connection connection, std::filesystem::path database_path);
    ~AppState();

    Guarded<store::Connection> db;
    const std::filesystem::path db_path;
    VaultUnlockState vault;
    Guarded<SessionCache> sessions;
    Guarded<SsoFlows> sso_flows;
    Guarded<std::optional<std::filesystem::path>> pending_backup;
    Guarded<std::optional<std::chrono::steady_clock::time_point>> last_sweep;
    std::atomic<bool> sweep_running{false};
    // One lock per credential id: every operation that changes a credential (refresh, sweep,
    // resume, rotation, update, deletion) holds it for its whole run, AWS calls included, so
    // two of them never interleave their saves. Never taken while `db` is held.
    KeyedMutex credential_locks;
};

// Runs `work` on the connection under the database lock and returns what it returns; a
// poisoned lock is "database lock poisoned". The lock is held for `work` only: keep AWS calls
// and anything else that waits outside it.
//
// Naming: a function that takes `AppState&` takes the database lock itself, through with_db,
// for one short hold; one that takes `store::Connection&` runs inside a hold its caller owns. The
// two may share a name (load_vault_header(state) and load_vault_header(conn)).
template <typename Work>
auto with_db(AppState& state, Work&& work) -> std::invoke_result_t<Work, store::Connection&> {
    auto conn = state.db.lock();
    if (!conn)
        return AppError::db_lock_poisoned();
    return std::forward<Work>(work)(**conn);
}

// Waits until no other operation changes this credential, and holds it until released.
inline KeyedMutex::Lock lock_credential(AppState& state, std::string_view credential_id) {
    return state.credential_locks.lock(credential_id);
}

// Why the vault was locked; the word is what the audit row and the event carry.
enum class LockReason { Manual, Inactivity, Sleep, WindowClosed, Exit };
inline constexpr std::array<std::string_view, 5> k_lock_reason_words = {
    "manual", "inactivity", "sleep", "window_closed", "exit"};
constexpr auto describe(const LockReason*) {
    return json::enumeration<LockReason>("LockReason", k_lock_reason_words);
}
std::string_view lock_reason_word(LockReason reason);

bool is_vault_unlocked(VaultUnlockState& vault);
// Whole seconds since the last activity on the monotonic clock; 0 when poisoned.
std::uint64_t idle_seconds(VaultUnlockState& vault);
void touch_activity(VaultUnlockState& vault);
void clear_session_cache(Guarded<SessionCache>& sessions);
// Drops the account's cached session; a poisoned cache is left alone.
void forget_session(Guarded<SessionCache>& sessions, std::string_view account_id);
// Wipes the data key, empties the session cache and the pending sign-ins, and records
// "vault.locked" when the vault was unlocked. Never fails.
void lock_vault(AppState& state, LockReason reason);
// Puts a data key in place (unlock and initialise); the caller has wiped its own copy.
Status install_data_key(VaultUnlockState& vault, const DataKey& key);
// A copy of the data key for one seal or open, in a buffer wiped on release; vault_locked while
// locked, "vault state poisoned" when its lock is poisoned.
Result<SecretBytes> current_data_key(VaultUnlockState& vault);

}  // namespace orvane::app
