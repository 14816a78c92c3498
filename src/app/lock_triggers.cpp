/*
 * Locks the vault on exit, on window close, on system sleep and after inactivity, and runs a
 * scheduled reconciliation sweep while the vault is unlocked. spawn_background_loops starts two
 * blocking service tasks. Each polls on a fixed tick until pool.sleep_for returns false. The
 * auto-lock loop passes consecutive clock readings to the pure auto_lock_decision, and the sweep
 * loop asks the pure sweep_due whether a sweep should run. The sweep loop also uses the
 * sweep_running flag to keep sweeps from overlapping and stamps last_sweep after each attempt. The
 * exit and window-close hooks lock without announcing; the sleep hook announces.
 */
#include "app/lock_triggers.hpp"

#include "app/platform.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"

namespace orvane::app {

namespace {

using namespace std::chrono_literals;

constexpr auto kAutoLockTick = 5s;
// The wall clock may run up to 60 s ahead of the monotonic clock within one tick before the gap
// counts as sleep.
constexpr auto kWallClockSlack = 60s;
// A monotonic gap above 12 ticks (60 s) also counts as sleep.
constexpr auto kTickMultiple = 12;
constexpr auto kSweepTick = 30s;
constexpr auto kFirstSweepDelay = 20s;

// The loops and hooks fall back to the defaults when the settings cannot be read.
AppSettings settings_or_defaults(AppState& state) {
    auto settings = read_settings(state);
    return settings ? settings.value() : AppSettings{};
}

void lock_and_announce(AppState& state, Platform& platform, LockReason reason) {
    lock_vault(state, reason);
    (void)emit_vault_locked(platform, reason);
}

void auto_lock_loop(TaskPool& pool, AppState& state, Platform& platform) {
    // The first reading is taken before the first wait, so the first comparison covers one tick.
    ClockReading previous{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
    while (pool.sleep_for(kAutoLockTick)) {
        const ClockReading now{std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
        // The previous reading advances on every tick, even while locked, so the gap compared is
        // always one tick and time spent locked never looks like sleep after the next unlock.
        const ClockReading before = previous;
        previous = now;
        if (!is_vault_unlocked(state.vault))
            continue;
        const AppSettings settings = settings_or_defaults(state);
        switch (auto_lock_decision(before, now, settings, idle_seconds(state.vault))) {
            case AutoLockAction::LockForSleep:
                lock_and_announce(state, platform, LockReason::Sleep);
                break;
            case AutoLockAction::LockForInactivity:
                lock_and_announce(state, platform, LockReason::Inactivity);
                break;
            case AutoLockAction::None:
                break;
        }
    }
}

void scheduled_sweep_loop(TaskPool& pool, AppState& state, Platform& platform,
                          const SweepRunner& sweep) {
    // Cleared whenever a tick finds the vault locked, so the first-sweep delay counts from the
    // tick that first saw the latest unlock, up to 30 s after the unlock itself.
    std::optional<std::chrono::steady_clock::time_point> unlocked_since;
    while (pool.sleep_for(kSweepTick)) {
        if (!is_vault_unlocked(state.vault)) {
            unlocked_since.reset();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!unlocked_since)
            unlocked_since = now;
        const AppSettings settings = settings_or_defaults(state);
        // Zero hours turns scheduled sweeps off.
        if (settings.auto_reconcile_hours == 0)
            continue;
        std::optional<std::chrono::steady_clock::time_point> last;
        // If the lock cannot be taken, `last` stays empty and the sweep is judged as if none had
        // run yet.
        if (auto guard = state.last_sweep.lock())
            last = **guard;
        if (!sweep_due(last, *unlocked_since, now, settings.auto_reconcile_hours))
            continue;
        // exchange returns the earlier value; a sweep already in progress makes this tick skip
        // without stamping last_sweep.
        if (state.sweep_running.exchange(true))
            continue;
        // A failed sweep waits for the next due time: nothing is shown or retried.
        if (sweep)
            (void)sweep(state, platform, "scheduled");
        // The flag is cleared and the time stamped whether the sweep failed, succeeded or was
        // empty, and the stamp is taken after it ends, so the next due time counts from its end.
        state.sweep_running.store(false);
        if (auto guard = state.last_sweep.lock())
            **guard = std::chrono::steady_clock::now();
    }
}

}  // namespace

Status emit_vault_locked(Platform& platform, LockReason reason) {
    return emit(platform, kVaultLocked, reason);
}

void on_exit(AppState& state) {
    lock_vault(state, LockReason::Exit);
}

void on_window_close(AppState& state) {
    lock_vault(state, LockReason::WindowClosed);
}

void on_system_sleep(AppState& state, Platform& platform) {
    const AppSettings settings = settings_or_defaults(state);
    if (!settings.lock_on_sleep)
        return;
    if (!is_vault_unlocked(state.vault))
        return;
    lock_and_announce(state, platform, LockReason::Sleep);
}

AutoLockAction auto_lock_decision(const ClockReading& previous, const ClockReading& now,
                                  const AppSettings& settings, std::uint64_t idle) {
    using std::chrono::nanoseconds;
    // Both gaps are clamped at zero, so a clock moved backwards never looks like sleep. Example: a
    // 300 s wall gap against a 5 s monotonic gap exceeds 5 + 60, so it is sleep; a 61 s monotonic
    // gap exceeds 60 and is sleep too.
    const nanoseconds mono_gap =
        std::max(nanoseconds(0),
                 std::chrono::duration_cast<nanoseconds>(now.monotonic - previous.monotonic));
    const nanoseconds wall_gap =
        std::max(nanoseconds(0), std::chrono::duration_cast<nanoseconds>(now.wall - previous.wall));
    // The monotonic clock stops while the machine sleeps and the wall clock does not.
    const bool slept =
        wall_gap > mono_gap + kWallClockSlack || mono_gap > kTickMultiple * kAutoLockTick;
    // Sleep is checked first, so it wins over inactivity. For inactivity, 15 minutes means idle of
    // at least 900 s, and zero minutes never locks.
    if (settings.lock_on_sleep && slept)
        return AutoLockAction::LockForSleep;
    if (settings.auto_lock_minutes != 0 &&
        idle >= static_cast<std::uint64_t>(settings.auto_lock_minutes) * 60)
        return AutoLockAction::LockForInactivity;
    return AutoLockAction::None;
}

bool sweep_due(std::optional<std::chrono::steady_clock::time_point> last_sweep,
               std::chrono::steady_clock::time_point unlocked_since,
               std::chrono::steady_clock::time_point now, std::uint32_t auto_reconcile_hours) {
    using std::chrono::seconds;
    // Before any sweep it is due 20 s after the unlock reference. Later it is due once the hours
    // have passed since the last sweep, e.g. 4 hours is 14400 s. A `now` earlier than either
    // reference is treated as not due.
    if (!last_sweep) {
        if (now < unlocked_since)
            return false;
        return std::chrono::duration_cast<seconds>(now - unlocked_since) >= kFirstSweepDelay;
    }
    const auto elapsed =
        now < *last_sweep ? seconds(0) : std::chrono::duration_cast<seconds>(now - *last_sweep);
    return elapsed.count() >= static_cast<std::int64_t>(auto_reconcile_hours) * 3600;
}

void spawn_background_loops(TaskPool& pool, AppState& state, Platform& platform,
                            SweepRunner sweep) {
    // The loops capture the pool, state and platform by reference, so these must outlive both
    // tasks. The sweep runner is moved into the second task.
    pool.spawn_blocking([&pool, &state, &platform] { auto_lock_loop(pool, state, platform); },
                        TaskPool::Kind::Service);
    pool.spawn_blocking(
        [&pool, &state, &platform, sweep = std::move(sweep)] {
            scheduled_sweep_loop(pool, state, platform, sweep);
        },
        TaskPool::Kind::Service);
}

}  // namespace orvane::app
