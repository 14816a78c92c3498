/*
 * Checks how key sightings are recorded. The test calls record_key_observations once with a batch
 * of IP addresses and regions for one key, and the test requires that the batch ends in a single
 * commit. A value seen before keeps its first sighting and gets a later last sighting. A batch
 * that fails partway leaves the earlier rows as they were and leaves the connection ready for the
 * next write. upsert_key_observation stores single rows ahead of each batch.
 */
#include "store/key_observations_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/test_db.hpp"

namespace orvane::store {
namespace {

// Rows are flattened to "kind=value" and sorted, so comparisons do not depend on the order
// load_key_observations returns them in; a region row for us-east-1 becomes "region=us-east-1".
std::vector<std::string> rows_of(store::Connection& conn, const std::string& key) {
    auto rows = load_key_observations(conn, key);
    EXPECT_TRUE(rows.ok());
    std::vector<std::string> out;
    for (const auto& r : rows.value()) out.push_back(r.kind + "=" + r.value);
    std::sort(out.begin(), out.end());
    return out;
}

// The SQLite commit-hook callback gets the int counter as its user data; returning 0 lets each
// commit go ahead, where a nonzero value would turn it into a rollback.
int count_commits(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

TEST(KeyObservations, OneCommitForEveryValueAndFirstSightingsKept) {
    store::Connection conn = orvane::testing::migrated_memory_db();
    ASSERT_TRUE(upsert_key_observation(conn, "AKIA1", "region", "us-east-1").ok());
    ASSERT_TRUE(upsert_key_observation(conn, "AKIA2", "ip", "10.0.0.9").ok());
    const auto before = load_key_observations(conn, "AKIA1").value().front();
    EXPECT_EQ(before.first_seen, before.last_seen);
    EXPECT_TRUE(before.first_seen.ends_with("+00:00")) << before.first_seen;
    // The pause lets the next sighting's timestamp differ from the stored one, which the strict
    // greater-than check below needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    int commits = 0;
    // The hook is set only around the batch, so the two single upserts above are not counted.
    sqlite3_commit_hook(conn.handle(), count_commits, &commits);
    ASSERT_TRUE(record_key_observations(conn, "AKIA1", {"10.0.0.1", "2001:db8::1"},
                                        {"eu-west-1", "us-east-1"})
                    .ok());
    sqlite3_commit_hook(conn.handle(), nullptr, nullptr);
    EXPECT_EQ(commits, 1);

    EXPECT_EQ(rows_of(conn, "AKIA1"),
              (std::vector<std::string>{"ip=10.0.0.1", "ip=2001:db8::1", "region=eu-west-1",
                                        "region=us-east-1"}));
    EXPECT_EQ(rows_of(conn, "AKIA2"), std::vector<std::string>{"ip=10.0.0.9"});
    const auto after = load_key_observations(conn, "AKIA1");
    ASSERT_TRUE(after.ok());
    for (const auto& row : after.value()) {
        // Only us-east-1 was recorded before the batch, so it is the one row whose first sighting
        // must survive.
        if (row.value != "us-east-1")
            continue;
        EXPECT_EQ(row.first_seen, before.first_seen);
        // The timestamps are compared as strings, which is meaningful because both use the same
        // format checked above.
        EXPECT_GT(row.last_seen, before.last_seen);
    }
}

TEST(KeyObservations, AFailedWriteLeavesTheRowsAsTheyWere) {
    store::Connection conn = orvane::testing::migrated_memory_db();
    ASSERT_TRUE(upsert_key_observation(conn, "AKIA1", "ip", "10.0.0.1").ok());
    const auto before = load_key_observations(conn, "AKIA1").value();
    // The trigger refuses only eu-west-1, so one value of the four in the batch fails and the
    // whole call must be undone.
    ASSERT_TRUE(
        conn.exec("CREATE TRIGGER refuse BEFORE INSERT ON key_observations "
                  "WHEN NEW.value = 'eu-west-1' BEGIN SELECT RAISE(ABORT, 'disk full'); END;")
            .ok());
    auto failed = record_key_observations(conn, "AKIA1", {"10.0.0.1", "10.0.0.2"},
                                          {"ap-south-1", "eu-west-1"});
    ASSERT_FALSE(failed.ok());
    // The message given to RAISE comes back unchanged as the database error.
    EXPECT_EQ(failed.error(), AppError::database("disk full"));
    // Neither the new values nor the new last sighting of the old one were kept.
    const auto after = load_key_observations(conn, "AKIA1").value();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().last_seen, before.front().last_seen);
    // The connection is usable afterwards (no transaction left open).
    EXPECT_TRUE(record_key_observations(conn, "AKIA1", {"10.0.0.2"}, {}).ok());
    // The trigger is still in place, but this batch has no eu-west-1, so it succeeds.
    EXPECT_EQ(rows_of(conn, "AKIA1"), (std::vector<std::string>{"ip=10.0.0.1", "ip=10.0.0.2"}));
}

}  // namespace
}  // namespace orvane::store
