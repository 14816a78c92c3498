// The dashboard snapshot over seeded rows: counts, the 14-day rotation boundary, every
// attention reason, orphaned and recent credentials, recent activity and account health.

#include "insights/dashboard.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/audit.hpp"
#include "store/store_rows.hpp"
#include "support/test_db.hpp"

namespace orvane::insights {
namespace {

using json::Value;
using namespace store;
using namespace store::testrows;

// Tests read_dashboard over an in-memory migrated database seeded with two workspaces, accounts,
// credential rows and audit events. The fixture shapes CredentialRecords in a vector through
// credential() and key(), insert_all writes them, and read() builds the snapshot at a fixed
// whole-second now. Creation times step one minute in add order, so every newest-first list runs
// in reverse add order. The cases cover an empty store, the rotation window, each attention
// reason, counts, recent lists, orphans, account health and orphaning after an account is deleted.
constexpr std::int64_t kDay = 24 * 3600;

// A whole-second "now", so that a date written from it lands exactly on the horizon.
clock::WallTime whole_second_now() {
    return clock::from_unix_seconds(clock::unix_seconds(clock::now()));
}

// at(now, 14 * kDay) formats a time exactly on the rotation horizon; adding 1 lands one second
// past it.
std::string at(clock::WallTime now, std::int64_t seconds_from_now) {
    return clock::format_z(now + std::chrono::seconds(seconds_from_now));
}

class DashboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // No test adds more than nine records, so push_back never reallocates and the references
        // returned by credential() and key() stay valid.
        records.reserve(32);  // references handed out stay valid
        add_workspace(conn, "w1");
        add_workspace(conn, "w2");
    }

    // Credentials are created one minute apart, in the order they are added.
    CredentialRecord& credential(const std::string& id, const std::string& account_pk) {
        // created_at is now - 3600 + 60 * serial: the first record is an hour old, the third
        // (serial 2) is now - 3480.
        records.push_back(make_credential(id, "w1", account_pk, at(now, -3600 + 60 * serial++)));
        return records.back();
    }
    static AccessKey& key(CredentialRecord& r, AwsKeyStatus status, bool secret = true) {
        // Key ids are the credential id plus "-k" and the key's index, e.g. "c0-k0" and "c0-k1",
        // and the key shares the credential's creation time. Being static lets the capture-less
        // lambdas below call it.
        r.keys.push_back(make_key(r.id + "-k" + std::to_string(r.keys.size()), r.id, r.created_at));
        r.keys.back().aws_status = status;
        r.keys.back().secret_available = secret;
        return r.keys.back();
    }
    void insert_all() {
        for (const auto& r : records) ASSERT_TRUE(insert_credential_row(conn, r).ok()) << r.id;
    }
    // On failure it records the error and returns an empty Dashboard, so the test's later
    // expectations still run.
    Dashboard read() {
        auto d = read_dashboard(conn, now);
        EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error().text());
        return d.ok() ? d.value() : Dashboard{};
    }
    static std::vector<std::string> ids(const std::vector<CredentialSummary>& list) {
        std::vector<std::string> out;
        for (const auto& s : list) out.push_back(s.id);
        return out;
    }

    store::Connection conn = testing::migrated_memory_db();
    clock::WallTime now = whole_second_now();
    std::vector<CredentialRecord> records;
    int serial = 0;
};

TEST_F(DashboardTest, AnEmptyStoreAnswersZerosAndEmptyLists) {
    // Removing the fixture's workspaces makes every count zero. The expected string also fixes the
    // JSON key names and their order.
    ASSERT_TRUE(conn.exec("DELETE FROM workspaces").ok());
    const Value answer = json::to_json(read());
    EXPECT_EQ(json::write(answer),
              R"({"workspaces":0,"accounts":0,"connectedAccounts":0,"managedIdentities":0,)"
              R"("activeKeys":0,"inactiveKeys":0,"rotationDue":[],"attention":[],)"
              R"("recentCredentials":[],"recentActivity":[],"accountHealth":[],)"
              R"("orphanedRecords":[]})");
}

TEST_F(DashboardTest, RotationDueWithinFourteenDaysOnlyWithAnActiveKey) {
    const AwsAccount account = add_account(conn, "w1", "Prod");
    struct Case {
        std::string id;
        std::optional<std::string> due;
        AwsKeyStatus key_status;
        bool expected;
    };
    // The window is inclusive, so exactly 14 days counts and one second more does not. Offset-form
    // dates are parsed too, while an unparseable or absent date never qualifies. An overdue
    // credential whose only key is inactive is left out.
    const std::vector<Case> cases = {
        {"exactly-14-days", at(now, 14 * kDay), AwsKeyStatus::Active, true},
        {"overdue", at(now, -30 * kDay), AwsKeyStatus::Active, true},
        {"one-second-late", at(now, 14 * kDay + 1), AwsKeyStatus::Active, false},
        {"only-inactive", at(now, -kDay), AwsKeyStatus::Inactive, false},
        {"offset-form", clock::format_offset(now + std::chrono::hours(24)), AwsKeyStatus::Active,
         true},
        {"not-a-date", "next tuesday", AwsKeyStatus::Active, false},
        {"no-date", std::nullopt, AwsKeyStatus::Active, false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        auto& r = credential(c.id, account.id);
        r.rotation_due_at = c.due;
        key(r, c.key_status);
        // Each case is created later than the one before, so newer cases go to the front.
        if (c.expected)
            expected.insert(expected.begin(), c.id);  // the list is newest first
    }
    insert_all();
    EXPECT_EQ(ids(read().rotation_due), expected);
}

TEST_F(DashboardTest, AttentionReasonsFollowTheStatus) {
    const AwsAccount account = add_account(conn, "w1", "Prod");
    struct Case {
        std::string id;
        std::function<void(CredentialRecord&)> shape;
        std::optional<std::string> reason;
    };
    // The failed step reports its own provision_error as the reason. Inactive keys, no keys and a
    // pending provision raise nothing.
    const std::vector<Case> cases = {
        {"healthy", [](CredentialRecord& r) { key(r, AwsKeyStatus::Active); }, std::nullopt},
        {"no-secret", [](CredentialRecord& r) { key(r, AwsKeyStatus::Active, false); },
         "An active key has no locally stored secret."},
        {"deleted",
         [](CredentialRecord& r) {
             key(r, AwsKeyStatus::Active);
             r.remote_state = RemoteState::Missing;
         },
         "Resources were deleted outside the app."},
        {"unverified", [](CredentialRecord& r) { key(r, AwsKeyStatus::Unknown); },
         "AWS state has not been verified."},
        {"failed-step",
         [](CredentialRecord& r) {
             r.provision_state = ProvisionState::Failed;
             r.provision_error = "Creating access key: throttled";
         },
         "Creating access key: throttled"},
        {"drifted",
         [](CredentialRecord& r) {
             key(r, AwsKeyStatus::Active);
             r.policy_state = PolicyState::Drift;
         },
         "Local and AWS state differ; reconcile."},
        {"inactive", [](CredentialRecord& r) { key(r, AwsKeyStatus::Inactive); }, std::nullopt},
        {"no-keys", [](CredentialRecord&) {}, std::nullopt},
        {"waiting", [](CredentialRecord& r) { r.provision_state = ProvisionState::Pending; },
         std::nullopt},
    };
    std::map<std::string, std::optional<std::string>> expected;
    for (const auto& c : cases) {
        c.shape(credential(c.id, account.id));
        expected[c.id] = c.reason;
    }
    insert_all();
    std::map<std::string, std::optional<std::string>> actual;
    // Every id starts as nullopt, so a credential the dashboard leaves out of attention compares
    // equal to a case that expects no reason.
    for (const auto& c : cases) actual[c.id] = std::nullopt;
    for (const auto& item : read().attention) actual[item.credential.id] = item.reason;
    EXPECT_EQ(actual, expected);
}

TEST_F(DashboardTest, CountsRecentListsOrphansAndAccountHealth) {
    AwsAccount prod = add_account(conn, "w1", "prod");
    AwsAccount beta = add_account(conn, "w2", "Beta");
    prod.status = AccountStatus::Connected;
    prod.account_id = "123456789012";
    prod.last_connected_at = "2026-01-02T00:00:00Z";
    ASSERT_TRUE(save_account(conn, prod).ok());
    beta.status = AccountStatus::Error;
    beta.status_message = "AWS denied the request (ExpiredToken): gone";
    ASSERT_TRUE(save_account(conn, beta).ok());

    {
        auto& c0 = credential("c0", prod.id);
        key(c0, AwsKeyStatus::Active);
        key(c0, AwsKeyStatus::Inactive);
    }
    key(credential("c1", prod.id), AwsKeyStatus::Active);
    credential("orphan", "");  // its account record was removed
    key(credential("c3", beta.id), AwsKeyStatus::Inactive);
    credential("c4", beta.id).provision_state = ProvisionState::Pending;
    {
        // The newest: listed among the recent ones and nowhere else, keys and all.
        auto& gone = credential("retired", "");
        gone.provision_state = ProvisionState::Deprovisioned;
        gone.rotation_due_at = at(now, -kDay);
        key(gone, AwsKeyStatus::Active, false);
    }
    insert_all();
    // Twelve events with timestamps 00 to 11 seconds. Zero-padding keeps the strings sorting in
    // time order.
    for (int i = 0; i < 12; ++i) {
        app::NewAuditEvent e;
        e.action = "workspace.created";
        e.target = "t" + std::to_string(i);
        ASSERT_TRUE(app::insert_audit_event(conn, e).ok());
        ASSERT_TRUE(conn.exec("UPDATE audit_events SET ts = '2026-01-01T00:00:" +
                              std::string(i < 10 ? "0" : "") + std::to_string(i) +
                              "Z' WHERE target = 't" + std::to_string(i) + "'")
                        .ok());
    }

    const Dashboard d = read();
    EXPECT_EQ(d.workspaces, 2u);
    EXPECT_EQ(d.accounts, 2u);
    EXPECT_EQ(d.connected_accounts, 1u);
    // Six credentials but five identities, because the deprovisioned one is not counted. Its
    // active key is still counted: the active keys are c0-k0, c1-k0 and retired-k0; the inactive
    // ones are c0-k1 and c3-k0.
    EXPECT_EQ(d.managed_identities, 5u);
    EXPECT_EQ(d.active_keys, 3u);
    EXPECT_EQ(d.inactive_keys, 2u);
    // Only the newest five of the six are listed, so c0, the oldest, is absent.
    EXPECT_EQ(ids(d.recent_credentials),
              (std::vector<std::string>{"retired", "c4", "c3", "orphan", "c1"}));
    // retired also has an empty account, but as deprovisioned it is not an orphan, and its overdue
    // rotation date does not put it in rotationDue.
    EXPECT_EQ(ids(d.orphaned_records), std::vector<std::string>{"orphan"});
    EXPECT_TRUE(d.rotation_due.empty());
    for (const auto& item : d.attention) EXPECT_NE(item.credential.id, "retired");

    // Only the newest ten events are kept: t11 down to t2.
    ASSERT_EQ(d.recent_activity.size(), 10u);
    EXPECT_EQ(d.recent_activity.front().target, "t11");
    EXPECT_EQ(d.recent_activity.back().target, "t2");

    // Beta never got an account_id or a last connection, so both serialize as null.
    const Value health = json::to_json(d).find("accountHealth")->items().front();
    EXPECT_EQ(json::write(health),
              R"({"id":")" + beta.id +
                  R"(","displayName":"Beta","accountId":null,"status":"error",)"
                  R"("statusMessage":"AWS denied the request (ExpiredToken): gone",)"
                  R"("lastConnectedAt":null,"isRootIdentity":false})");
    ASSERT_EQ(d.account_health.size(), 2u);
    EXPECT_EQ(d.account_health[1].display_name, "prod");  // without regard to case

    // Index 2 of the newest-first list is c3, whose only key is inactive, hence status
    // inactive_in_aws. records[3] is c3 because records keeps add order.
    const Value summary = json::to_json(d).find("recentCredentials")->items()[2];
    EXPECT_EQ(json::write(summary),
              R"({"id":"c3","name":"cred-c3","userName":"orvane-c3","workspaceId":"w1",)"
              R"("awsAccountId":"123456789012","status":"inactive_in_aws","createdAt":")" +
                  records[3].created_at + R"(","rotationDueAt":null,"lastVerifiedAt":null})");
}

TEST_F(DashboardTest, WithoutAccountsEveryLiveCredentialIsOrphaned) {
    const AwsAccount account = add_account(conn, "w1", "Prod");
    key(credential("a", account.id), AwsKeyStatus::Active);
    key(credential("b", account.id), AwsKeyStatus::Active);
    credential("c", account.id).provision_state = ProvisionState::Deprovisioned;
    insert_all();
    // While its account exists no credential is an orphan. Deleting the account leaves the live
    // credentials a and b listed newest first, while the deprovisioned c is left out.
    EXPECT_TRUE(read().orphaned_records.empty());
    ASSERT_TRUE(delete_account(conn, account.id).ok());  // the rows keep an empty account
    EXPECT_EQ(ids(read().orphaned_records), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace orvane::insights
