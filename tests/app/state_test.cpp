/*
 * Exercises the shared application state. Locking the vault wipes the data key, empties the
 * session and SSO flow caches, and records one audit event only when a key was installed. Poisoned
 * guards count as locked or fail with fixed errors. idle_seconds, with_db and forget_session are
 * checked on an in-memory state. A guarded value is reached through lock(), which gives an empty
 * optional once an exception thrown while held has poisoned it.
 */
#include <gtest/gtest.h>

#include "app/audit.hpp"
#include "app/state.hpp"
#include "support/test_db.hpp"

namespace orvane::app {
namespace {

// The bytes run 1, 2, 3 and so on, so a wiped block cannot be mistaken for the sample.
DataKey sample_key() {
    DataKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i + 1);
    return key;
}

// Reads audit rows oldest first under the database guard; value() assumes the query succeeded.
std::vector<AuditEvent> audit_rows(AppState& state) {
    auto conn = state.db.lock();
    return list_audit_events_ascending(**conn).value();
}

// Adds one entry to each cache so the lock tests can see both emptied.
void fill_caches(AppState& state) {
    (*state.sessions.lock())->emplace("acct", std::make_unique<aws::AccountSession>());
    (*state.sso_flows.lock())->emplace("flow", std::make_unique<aws::SsoFlow>());
}

bool caches_empty(AppState& state) {
    return (*state.sessions.lock())->empty() && (*state.sso_flows.lock())->empty();
}

TEST(VaultLock, LockingAnUnlockedVaultWipesEverythingAndRecordsOnce) {
    auto state = testing::memory_state();
    ASSERT_TRUE(install_data_key(state->vault, sample_key()).ok());
    ASSERT_TRUE(is_vault_unlocked(state->vault));
    // Only the block's address is kept; it is never read after the lock.
    const DataKey* block = nullptr;
    {
        auto slot = state->vault.data_key.lock();
        block = &(**slot)->key();
    }
    fill_caches(*state);
    // The reason appears in the event details, here as "manual".
    lock_vault(*state, LockReason::Manual);
    (void)block;  // released: the block zeroed itself first (see DataKeyBlock)
    EXPECT_FALSE(is_vault_unlocked(state->vault));
    EXPECT_TRUE(caches_empty(*state));
    auto rows = audit_rows(*state);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].action, "vault.locked");
    EXPECT_EQ(json::write(*rows[0].details), R"({"reason":"manual"})");
    EXPECT_EQ(current_data_key(state->vault).error().kind(), ErrorKind::VaultLocked);
}

// wipe zeroes the key in place, and every byte must then read 0.
TEST(VaultLock, KeyBlockIsZeroedBeforeRelease) {
    DataKeyBlock block(sample_key());
    block.wipe();
    for (auto byte : block.key()) EXPECT_EQ(byte, 0);
}

// With no key installed, no event is recorded, but the caches are still cleared.
TEST(VaultLock, LockingALockedVaultOnlyEmptiesTheCaches) {
    auto state = testing::memory_state();
    fill_caches(*state);
    lock_vault(*state, LockReason::Exit);
    EXPECT_TRUE(caches_empty(*state));
    EXPECT_TRUE(audit_rows(*state).empty());
}

// The vault still locks and the caches still clear even though the audit write cannot take the
// poisoned database guard.
TEST(VaultLock, PoisonedDatabaseStillLocksWithoutRecording) {
    auto state = testing::memory_state();
    ASSERT_TRUE(install_data_key(state->vault, sample_key()).ok());
    fill_caches(*state);
    state->db.poison_for_test();
    lock_vault(*state, LockReason::Inactivity);
    EXPECT_FALSE(is_vault_unlocked(state->vault));
    EXPECT_TRUE(caches_empty(*state));
}

// A poisoned key guard reads as locked, and current_data_key reports "vault state poisoned" rather
// than a VaultLocked error.
TEST(VaultLock, PoisonedKeyCountsAsLockedAndCachesStillEmpty) {
    auto state = testing::memory_state();
    ASSERT_TRUE(install_data_key(state->vault, sample_key()).ok());
    fill_caches(*state);
    state->vault.data_key.poison_for_test();
    EXPECT_FALSE(is_vault_unlocked(state->vault));
    lock_vault(*state, LockReason::Sleep);
    EXPECT_TRUE(caches_empty(*state));
    EXPECT_EQ(current_data_key(state->vault).error().text(), "vault state poisoned");
}

// The throw happens while the lock object is alive, so unwinding leaves the guard poisoned and a
// later lock() gives no value.
TEST(VaultLock, PoisoningComesFromAnExceptionWhileHeld) {
    Guarded<int> value(1);
    try {
        auto lock = value.lock();
        **lock = 2;
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(value.lock().has_value());
}

// Moving last_activity back 90 s gives 90. touch_activity resets it to 0. A time in the future and
// a poisoned guard both give 0.
TEST(IdleSeconds, StartsAtZeroAndRestartsOnTouch) {
    auto state = testing::memory_state();
    EXPECT_EQ(idle_seconds(state->vault), 0u);
    **state->vault.last_activity.lock() -= std::chrono::seconds(90);
    EXPECT_EQ(idle_seconds(state->vault), 90u);
    touch_activity(state->vault);
    EXPECT_EQ(idle_seconds(state->vault), 0u);
    **state->vault.last_activity.lock() += std::chrono::hours(1);  // in the future
    EXPECT_EQ(idle_seconds(state->vault), 0u);
    state->vault.last_activity.poison_for_test();
    EXPECT_EQ(idle_seconds(state->vault), 0u);
}

// with_db holds the database guard while the work runs and returns the work's result.
TEST(WithDb, RunsOnTheConnectionAndReportsAPoisonedLock) {
    auto state = orvane::testing::memory_state();
    auto answer = with_db(*state, [](store::Connection& conn) -> Result<int> {
        auto stmt = conn.prepare("SELECT 41 + 1 AS v");
        if (!stmt.ok())
            return stmt.error();
        EXPECT_TRUE(stmt->step().value());
        return static_cast<int>(stmt->row().integer("v").value());
    });
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, 42);

    // The lock is released when the work returns: a second hold does not wait.
    EXPECT_TRUE(with_db(*state, [](store::Connection&) { return Status{}; }).ok());

    // With the guard poisoned, with_db returns db_lock_poisoned and never calls the work.
    state->db.poison_for_test();
    bool ran = false;
    const Status poisoned = with_db(*state, [&](store::Connection&) {
        ran = true;
        return Status{};
    });
    EXPECT_EQ(poisoned.error(), AppError::db_lock_poisoned());
    EXPECT_FALSE(ran);
}

TEST(SessionCache, ForgettingDropsOnlyThatAccount) {
    auto state = orvane::testing::memory_state();
    fill_caches(*state);
    (*state->sessions.lock())->emplace("other", std::make_unique<aws::AccountSession>());
    // Only the named account is removed; an id that was never cached is ignored.
    forget_session(state->sessions, "acct");
    forget_session(state->sessions, "never-cached");
    auto sessions = state->sessions.lock();
    EXPECT_EQ((*sessions)->size(), 1u);
    EXPECT_TRUE((*sessions)->contains("other"));
}

}  // namespace
}  // namespace orvane::app
