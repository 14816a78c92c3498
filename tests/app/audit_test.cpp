/*
 * Tests audit-log storage and queries against a fresh migrated in-memory database for each fixture
 * test. Events go in through insert_audit_event, which assigns the id and timestamp, and come back
 * through query_audit_events after normalize_audit_query has applied the limit clamp and the
 * filter rules. Further tests pin AuditEvent's JSON form and its strict reader, the sorted
 * distinct action list, insert-if-absent keyed on id, and record_audit's behavior when the
 * database lock is poisoned.
 */
#include <gtest/gtest.h>

#include "app/audit.hpp"
#include "app/state.hpp"
#include "support/test_db.hpp"

namespace orvane::app {
namespace {

// Fills only the action, target and workspace; every other field keeps NewAuditEvent's defaults.
NewAuditEvent event(std::string action, std::optional<std::string> target = std::nullopt,
                    std::optional<std::string> workspace = std::nullopt) {
    NewAuditEvent e;
    e.action = std::move(action);
    e.target = std::move(target);
    e.workspace_id = std::move(workspace);
    return e;
}

class AuditLog : public ::testing::Test {
  protected:
    store::Connection conn = testing::migrated_memory_db();

    // Every query goes through normalize_audit_query, so the expected counts reflect the
    // normalized rules. A failed query records a failure and yields an empty list.
    std::vector<AuditEvent> query(AuditQueryInput input) {
        auto events = query_audit_events(conn, normalize_audit_query(input));
        EXPECT_TRUE(events.ok());
        return events.ok() ? events.value() : std::vector<AuditEvent>{};
    }
};

TEST_F(AuditLog, InsertStoresEveryFieldAndReadsBack) {
    NewAuditEvent e = event("workspace.created", "Team", "ws-1");
    e.aws_account_id = "123456789012";
    e.success = false;
    e.error = "boom";
    e.details = json::Value::object({{"reason", "manual"}, {"n", 1}});
    auto stored = insert_audit_event(conn, e);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->id.size(), 36u);
    // Index 14 of a hyphenated UUID holds its version digit.
    EXPECT_EQ(stored->id[14], '4');
    // 20 characters ending in Z is the second-precision UTC form YYYY-MM-DDTHH:MM:SSZ.
    ASSERT_EQ(stored->ts.size(), 20u);
    EXPECT_EQ(stored->ts.back(), 'Z');

    auto listed = query({});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(json::write(json::to_json(listed[0])), json::write(json::to_json(stored.value())));
    // Details members come back in insertion order ("reason" before "n"), not sorted.
    EXPECT_EQ(json::write(*listed[0].details), R"({"reason":"manual","n":1})");
}

TEST_F(AuditLog, JsonFormHasMembersInOrderWithNulls) {
    // The aggregate order (id, ts, workspaceId, awsAccountId, action, target, success, error,
    // details) matches the JSON member order, and absent optionals are written as null rather than
    // left out.
    AuditEvent e{"id",         "2026-01-01T00:00:00Z", std::nullopt,
                 std::nullopt, "vault.locked",         std::nullopt,
                 true,         std::nullopt,           std::nullopt};
    EXPECT_EQ(
        json::write(json::to_json(e)),
        R"({"id":"id","ts":"2026-01-01T00:00:00Z","workspaceId":null,"awsAccountId":null,)"
        R"("action":"vault.locked","target":null,"success":true,"error":null,"details":null})");
}

TEST_F(AuditLog, JsonFormWritesEveryPresentMemberAndTheDetailsAsTheyAre) {
    const AuditEvent e{"id",
                       "2026-01-01T00:00:00Z",
                       "ws-1",
                       "123456789012",
                       "credential.rotated",
                       "svc",
                       false,
                       "boom",
                       json::parse(R"({"n":1,"keys":["a"],"x":null})").value()};
    EXPECT_EQ(json::write(json::to_json(e)),
              R"({"id":"id","ts":"2026-01-01T00:00:00Z","workspaceId":"ws-1",)"
              R"("awsAccountId":"123456789012","action":"credential.rotated","target":"svc",)"
              R"("success":false,"error":"boom","details":{"n":1,"keys":["a"],"x":null}})");
}

TEST_F(AuditLog, UnreadableDetailsListAsNull) {
    // A raw row with success 7 and unparseable details: the stored 7 reads back as true, and the
    // unreadable details become absent instead of failing the query.
    ASSERT_TRUE(conn.exec("INSERT INTO audit_events (id, ts, action, success, details) VALUES "
                          "('x', '2026-01-01T00:00:00Z', 'a.b', 7, '{not json');")
                    .ok());
    auto listed = query({});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].details.has_value());
    EXPECT_TRUE(listed[0].success);
}

TEST_F(AuditLog, LimitIsClampedAndOffsetSkips) {
    for (int i = 0; i < 1005; ++i) ASSERT_TRUE(insert_audit_event(conn, event("a.b")).ok());
    struct Case {
        std::optional<std::uint32_t> limit;
        std::optional<std::uint32_t> offset;
        std::size_t expected;
    };
    // With 1005 rows: no limit gives 100, 0 is raised to 1, and 5000 is capped at 1000. Limit 1000
    // with offset 1000 leaves the last 5 rows, and an offset past the end gives 0.
    for (const Case& c : {Case{std::nullopt, std::nullopt, 100}, Case{0, std::nullopt, 1},
                          Case{5000, std::nullopt, 1000}, Case{1000, 1000, 5}, Case{10, 2000, 0}}) {
        AuditQueryInput input;
        input.limit = c.limit;
        input.offset = c.offset;
        EXPECT_EQ(query(input).size(), c.expected);
    }
}

TEST_F(AuditLog, FiltersAndSearchFollowTheQueryRules) {
    ASSERT_TRUE(insert_audit_event(conn, event("workspace.created", "Alpha", "w1")).ok());
    ASSERT_TRUE(insert_audit_event(conn, event("workspace.deleted", "Beta", "w2")).ok());
    NewAuditEvent with_details = event("vault.locked");
    with_details.details = json::Value::object({{"reason", "sleep"}});
    ASSERT_TRUE(insert_audit_event(conn, with_details).ok());

    struct Case {
        const char* name;
        AuditQueryInput input;
        std::size_t expected;
    };
    // An empty workspace means no filter, but a single blank is a real filter that matches
    // nothing. A search made only of blanks, including U+3000, is ignored, while a search with
    // text keeps its leading blank, so " Alpha" matches nothing. The search reaches the details
    // text, and "_" and "%" act as wildcards: "workspace%d" matches both workspace actions.
    const Case cases[] = {
        {"no filter", {}, 3},
        {"empty workspace means none", {.workspace_id = ""}, 3},
        {"blank workspace is a filter", {.workspace_id = " "}, 0},
        {"workspace", {.workspace_id = "w1"}, 1},
        {"action", {.action = "workspace.deleted"}, 1},
        {"blank search means none", {.search = " \t\u3000"}, 3},
        {"search is case-insensitive for ASCII", {.search = "ALPHA"}, 1},
        {"search reaches detail member names", {.search = "reason"}, 1},
        {"underscore is a wildcard", {.search = "B_ta"}, 1},
        {"percent is a wildcard", {.search = "workspace%d"}, 2},
        {"leading blanks are kept", {.search = " Alpha"}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(query(c.input).size(), c.expected) << c.name;
}

TEST_F(AuditLog, ActionsAreDistinctAndSorted) {
    for (const char* action : {"vault.unlocked", "account.removed", "vault.unlocked"})
        ASSERT_TRUE(insert_audit_event(conn, event(action)).ok());
    // The duplicate action is listed once, in ascending order.
    EXPECT_EQ(list_audit_actions(conn).value(),
              (std::vector<std::string>{"account.removed", "vault.unlocked"}));
}

TEST_F(AuditLog, InsertIfAbsentSkipsKnownIds) {
    AuditEvent e{"fixed",     "2026-01-01T00:00:00Z", std::nullopt, std::nullopt,
                 "a.b",       std::string("first"),   true,         std::nullopt,
                 std::nullopt};
    ASSERT_TRUE(insert_audit_event_if_absent(conn, e).ok());
    e.target = "second";
    // The second insert reuses the id, so it succeeds without writing, and the first target stays.
    ASSERT_TRUE(insert_audit_event_if_absent(conn, e).ok());
    auto all = list_audit_events_ascending(conn).value();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].target, "first");
}

TEST(AuditRecord, PoisonedLockDropsTheEventQuietly) {
    auto state = testing::memory_state();
    state->db.poison_for_test();
    // record_audit returns nothing; with the lock poisoned, the event is simply not stored.
    record_audit(*state, event("a.b"));  // must neither throw nor crash
    SUCCEED();
}

TEST(AuditJson, ReaderRejectsMissingAndDuplicateMembers) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Reading an event list fails on a missing required member, a repeated member, a string where
    // a boolean belongs, or an element that is not an object, and each message names the member or
    // the type.
    const Case cases[] = {
        {R"([{"ts":"t","action":"a","success":true}])", "missing field `id`"},
        {R"([{"id":"i","id":"j","ts":"t","action":"a","success":true}])", "duplicate field `id`"},
        {R"([{"id":"i","ts":"t","action":"a","success":"yes"}])",
         "invalid type: string \"yes\", expected a boolean"},
        {R"([7])", "invalid type: integer `7`, expected struct AuditEvent"},
    };
    for (const auto& c : cases) {
        std::vector<AuditEvent> events;
        auto parsed = json::parse(c.text);
        ASSERT_TRUE(parsed.ok());
        json::Value v = parsed.value();
        auto error = json::read(v, events);
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_EQ(error->message, c.message) << c.text;
    }
}

}  // namespace
}  // namespace orvane::app
