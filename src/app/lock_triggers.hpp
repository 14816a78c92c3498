#pragma once
// What locks the vault without the user asking (exit, window close, system sleep, inactivity)
// and the scheduled reconciliation loop.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "app/events.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace orvane::app {

struct AppState;
struct AppSettings;
class Platform;
class TaskPool;
enum class LockReason;

// Sent to the page with the reason whenever the vault locks.
inline constexpr Event<LockReason> kVaultLocked{"vault-locked"};

// Announces a lock to the page with the reason word as payload.
Status emit_vault_locked(Platform& platform, LockReason reason);

void on_exit(AppState& state);
void on_window_close(AppState& state);
void on_system_sleep(AppState& state, Platform& platform);

// One check of the auto-lock loop, kept pure so the sleep and idle rules can be tested.
struct ClockReading {
    std::chrono::steady_clock::time_point monotonic;
    std::chrono::system_clock::time_point wall;
};
enum class AutoLockAction { None, LockForSleep, LockForInactivity };
AutoLockAction auto_lock_decision(const ClockReading& previous, const ClockReading& now,
                                  const AppSettings& settings, std::uint64_t idle_seconds);

// The sweep that the scheduled loop runs, with its trigger word; the reconciliation
// subsystem provides it, and it announces its summary to the page itself.
using SweepRunner = std::function<Status(AppState&, Platform&, std::string_view trigger)>;

// Whether a scheduled sweep is due at `now`.
bool sweep_due(std::optional<std::chrono::steady_clock::time_point> last_sweep,
               std::chrono::steady_clock::time_point unlocked_since,
               std::chrono::steady_clock::time_point now, std::uint32_t auto_reconcile_hours);

// Starts the auto-lock loop (every 5 s) and the scheduled sweep loop (every 30 s); both run
// until the pool shuts down.
void spawn_background_loops(TaskPool& pool, AppState& state, Platform& platform, SweepRunner sweep);

}  // namespace orvane::app
