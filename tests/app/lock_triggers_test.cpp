/*
 * Table tests for the automatic lock decision and the timing of the scheduled sweep. Both are pure
 * functions of clock readings, settings and idle time, with no state or threads. Each auto-lock
 * row adds its own monotonic gap and wall gap to one fixed earlier reading, so sleep detection
 * from either clock can be tested on its own. The sweep test passes the last sweep, the unlock
 * time, the current time and an interval in hours.
 */
#include <gtest/gtest.h>

#include "app/lock_triggers.hpp"
#include "app/settings.hpp"

namespace orvane::app {
namespace {

using namespace std::chrono_literals;

// One row holds the two gaps to add to the earlier reading, the two settings the decision reads,
// the idle count passed straight through, and the expected action.
struct Case {
    const char* name;
    std::chrono::nanoseconds mono_gap;
    std::chrono::nanoseconds wall_gap;  // may be negative: the clock went backwards
    bool lock_on_sleep;
    std::uint32_t auto_lock_minutes;
    std::uint64_t idle;
    AutoLockAction expected;
};

TEST(AutoLock, SleepAndInactivityRules) {
    // The rows treat a wall gap more than 60 s above the monotonic gap as sleep, and also a
    // monotonic gap above 60 s (12 ticks of 5 s); landing exactly on either limit is not sleep.
    // For inactivity, 1 minute locks at an idle of 60 and not at 59, and 0 minutes never locks.
    const Case cases[] = {
        {"quiet tick", 5s, 5s, true, 15, 10, AutoLockAction::None},
        {"wall jumps 10 min while mono stops", 5s, 605s, true, 15, 10,
         AutoLockAction::LockForSleep},
        {"wall ahead by exactly 60 s is not sleep", 5s, 65s, true, 15, 10, AutoLockAction::None},
        {"wall ahead by 60 s and 1 ns is sleep", 5s, 65s + 1ns, true, 15, 10,
         AutoLockAction::LockForSleep},
        {"mono gap of exactly 12 ticks is not sleep", 60s, 60s, true, 15, 10, AutoLockAction::None},
        {"mono gap above 12 ticks is sleep", 60s + 1ns, 60s + 1ns, true, 15, 10,
         AutoLockAction::LockForSleep},
        {"wall set backwards counts as zero", 5s, -120s, true, 15, 10, AutoLockAction::None},
        {"sleep ignored when lockOnSleep is off", 5s, 605s, false, 15, 10, AutoLockAction::None},
        {"...but inactivity still applies", 5s, 605s, false, 1, 60,
         AutoLockAction::LockForInactivity},
        {"idle reaches the minute", 5s, 5s, true, 1, 60, AutoLockAction::LockForInactivity},
        {"idle just short", 5s, 5s, true, 1, 59, AutoLockAction::None},
        {"never lock for inactivity", 5s, 5s, true, 0, 1000000, AutoLockAction::None},
    };
    // Both clocks start at 1000 s; only the gaps matter, and the same earlier reading is reused
    // for every row.
    const ClockReading previous{std::chrono::steady_clock::time_point(1000s),
                                std::chrono::system_clock::time_point(1000s)};
    for (const auto& c : cases) {
        const ClockReading now{
            previous.monotonic + c.mono_gap,
            previous.wall +
                std::chrono::duration_cast<std::chrono::system_clock::duration>(c.wall_gap)};
        // Every other setting keeps its default, so only lock_on_sleep and auto_lock_minutes vary
        // between rows.
        AppSettings settings;
        settings.lock_on_sleep = c.lock_on_sleep;
        settings.auto_lock_minutes = c.auto_lock_minutes;
        EXPECT_EQ(auto_lock_decision(previous, now, settings, c.idle), c.expected) << c.name;
    }
}

// With no earlier sweep, the first one is due 20 s after unlock, not at 19 s, and never when now
// is before unlock. After that it is due once a full interval has passed since the last sweep, so
// 4 h minus 1 s is not enough. An interval of 0 makes it due at once.
TEST(ScheduledSweep, FirstSweepWaitsTwentySecondsThenTheInterval) {
    const auto unlocked = std::chrono::steady_clock::time_point(10000s);
    EXPECT_FALSE(sweep_due(std::nullopt, unlocked, unlocked, 4));
    EXPECT_FALSE(sweep_due(std::nullopt, unlocked, unlocked + 19s, 4));
    EXPECT_TRUE(sweep_due(std::nullopt, unlocked, unlocked + 20s, 4));
    EXPECT_FALSE(sweep_due(std::nullopt, unlocked, unlocked - 5s, 4));
    const auto last = unlocked + 30s;
    EXPECT_FALSE(sweep_due(last, unlocked, last + 4h - 1s, 4));
    EXPECT_TRUE(sweep_due(last, unlocked, last + 4h, 4));
    EXPECT_TRUE(sweep_due(last, unlocked, last, 0));
}

}  // namespace
}  // namespace orvane::app
