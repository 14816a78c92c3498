// refresh_credential and sync_access_keys against moto (through the fake, which logs every
// request and injects faults): the three GetUser outcomes, the key sync with keys made,
// deleted and deactivated directly in moto, last use, policy drift by canonical hash, the
// window in which IAM may not list a key just created yet, and the per-credential lock.

#include <gtest/gtest.h>

#include <future>

#include "credentials/credential_refresh.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/key_secrets.hpp"
#include "credentials_test_bed.hpp"
#include "support/test_db.hpp"

namespace orvane::credentials_test {
namespace {

using store::AwsKeyStatus;

// Tests refresh_credential directly against moto through the fake. It covers how a refresh
// reconciles the stored record and its key rows with what IAM reports, which requests it sends,
// what it saves when a request fails, and how it waits on the per-credential lock. SetUp builds an
// in-memory app state with a random data key installed in the vault and a 'ws' workspace row. It
// also sets up an IamApi aimed at the fake with one attempt per request. Each test seeds a
// credential, changes IAM directly with the admin client or iam_query, refreshes, and then
// inspects both the returned record and the stored one. key_row finds a key row by access key id,
// and has_secret tells whether that key's secret can still be read.
class Refresh : public ::testing::Test {
  protected:
    // The fixture relies on the shared moto server and the fake already running; the fake is reset
    // so earlier faults and logs do not carry over.
    void SetUp() override {
        ASSERT_TRUE(MotoServer::instance().running()) << MotoServer::instance().error();
        ASSERT_TRUE(AwsFake::instance().running()) << AwsFake::instance().error();
        AwsFake::instance().reset();
        state = orvane::testing::memory_state();
        // The data key is filled with random bytes and installed so the store can encrypt key
        // secrets, which has_secret later reads back.
        app::DataKey key{};
        ASSERT_TRUE(random::fill(key).ok());
        ASSERT_TRUE(app::install_data_key(state->vault, key).ok());
        // Credentials are seeded under workspace 'ws', so that row must exist first.
        ASSERT_TRUE(app::with_db(*state, [](store::Connection& conn) {
                        return conn.exec(
                            "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES "
                            "('ws', 'Ops', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
                    }).ok());
        auto config = orvane::testing::test_config(AwsFake::instance().endpoint(),
                                                   MotoServer::instance().admin());
        config.retry.max_attempts = 1;  // an injected fault is the answer, not a retry
        iam = std::make_unique<iam::AwsIamApi>(config);
    }

    // A credential without an account record: refresh needs only the IamApi.
    Seeded credential(const std::string& label) { return new_credential("ws", "", label); }

    // kMotoAccount is passed as the connected identity's account. Record ids come from the seeded
    // credential.
    Result<store::CredentialRecord> refresh(const Seeded& s) {
        return credentials::refresh_credential(*state, *iam, kMotoAccount, s.record.id);
    }
    // Reads the saved record rather than the returned one, which is needed after a failed refresh.
    // If the read fails, the test fails and an empty record comes back.
    store::CredentialRecord stored(const Seeded& s) {
        auto record = credentials::load_credential(*state, s.record.id);
        EXPECT_TRUE(record.ok());
        return record.ok() ? record.value() : store::CredentialRecord{};
    }
    // The returned pointer points into the record passed in and is valid only while that record
    // lives.
    const store::AccessKey* key_row(const store::CredentialRecord& record,
                                    const std::string& access_key_id) {
        for (const auto& key : record.keys)
            if (key.access_key_id == access_key_id)
                return &key;
        return nullptr;
    }
    bool has_secret(const SeededKey& key) {
        return credentials::read_key_secret(*state, key.row.id).ok();
    }

    std::unique_ptr<app::AppState> state;
    std::unique_ptr<iam::IamApi> iam;
};

TEST_F(Refresh, AlignsKeysWithIamAndSendsAConstantSetOfRequests) {
    // IAM allows two keys per user: one is deactivated and one deleted in the console, then a
    // key the program never saw is made there.
    Seeded s = credential("sync");
    // Two keys are made in IAM and seeded locally with their secrets.
    make_iam_side(s, 2);
    const std::string deactivated = s.keys[0].row.access_key_id;
    const std::string deleted = s.keys[1].row.access_key_id;
    store_seeded(*state, s);

    aws::iam::IamClient admin(admin_config());
    ASSERT_TRUE(admin.delete_access_key(s.record.user_name, deleted).ok());
    ASSERT_TRUE(admin.update_access_key(s.record.user_name, deactivated, "Inactive").ok());
    auto external = admin.create_access_key(s.record.user_name);
    ASSERT_TRUE(external.ok() && *external);
    const std::string external_id = (*external)->access_key_id;

    auto refreshed = refresh(s);
    ASSERT_TRUE(refreshed.ok()) << app_error_display(refreshed.error());
    const auto& record = refreshed.value();
    EXPECT_EQ(record.remote_state, store::RemoteState::Present);
    EXPECT_EQ(record.user_arn, s.record.user_arn);
    EXPECT_EQ(record.policy_state, store::PolicyState::InSync);
    EXPECT_TRUE(record.last_verified_at.has_value());
    // Three rows: the two seeded keys plus one new row for the key made outside the program.
    ASSERT_EQ(record.keys.size(), 3u);

    const auto* d = key_row(record, deleted);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->aws_status, AwsKeyStatus::Deleted);
    EXPECT_TRUE(d->deleted_at.has_value());
    EXPECT_FALSE(d->secret_available);
    // A key deleted in IAM loses its stored secret as well as being marked deleted.
    EXPECT_FALSE(has_secret(s.keys[1]));

    const auto* i = key_row(record, deactivated);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->aws_status, AwsKeyStatus::Inactive);
    ASSERT_TRUE(i->deactivated_at.has_value());
    EXPECT_TRUE(i->last_verified_at.has_value());
    EXPECT_TRUE(has_secret(s.keys[0]));  // an inactive key keeps its secret

    // The unknown key gets a row marked external, with no secret and a fixed note.
    const auto* e = key_row(record, external_id);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->external);
    EXPECT_FALSE(e->secret_available);
    EXPECT_EQ(e->aws_status, AwsKeyStatus::Active);
    EXPECT_EQ(e->note, "Created outside Orvane; its secret is not available.");
    EXPECT_EQ(store::credential_status(record), store::CredentialStatus::MissingLocalSecret);

    // GetUser, ListAccessKeys, one GetAccessKeyLastUsed per live key, GetPolicy and
    // GetPolicyVersion: nothing else, and nothing that changes IAM.
    EXPECT_EQ(iam_ops(),
              (std::vector<std::string>{"GetUser", "ListAccessKeys", "GetAccessKeyLastUsed",
                                        "GetAccessKeyLastUsed", "GetPolicy", "GetPolicyVersion"}));

    // Reactivated in the console: active again, the first deactivation time kept.
    const std::string first_deactivation = *i->deactivated_at;
    ASSERT_TRUE(admin.update_access_key(s.record.user_name, deactivated, "Active").ok());
    auto again = refresh(s);
    ASSERT_TRUE(again.ok());
    const auto* r = key_row(again.value(), deactivated);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->aws_status, AwsKeyStatus::Active);
    EXPECT_EQ(r->deactivated_at, first_deactivation);
    // A deleted key stays deleted, and no second external row appears.
    EXPECT_EQ(key_row(again.value(), deleted)->aws_status, AwsKeyStatus::Deleted);
    // Refreshing again matches the external key to its existing row instead of adding another.
    EXPECT_EQ(again.value().keys.size(), 3u);
}

// The user is deleted in IAM. Refresh must mark every key row deleted and drop their secrets,
// including a local inactive key, and must send nothing after GetUser.
TEST_F(Refresh, UserDeletedInAwsMarksEveryLiveKeyDeletedAndLeavesThePolicyAlone) {
    Seeded s = credential("gone");
    make_iam_side(s, 1);
    add_local_key(s, AwsKeyStatus::Inactive, true, ago(std::chrono::hours(1)));
    store_seeded(*state, s);
    aws::iam::IamClient admin(admin_config());
    // The key is deleted and the policy detached first, because IAM refuses to delete a user that
    // still has them.
    ASSERT_TRUE(admin.delete_access_key(s.record.user_name, s.keys[0].row.access_key_id).ok());
    ASSERT_TRUE(admin.detach_user_policy(s.record.user_name, *s.record.policy_arn).ok());
    ASSERT_TRUE(admin.delete_user(s.record.user_name).ok());

    auto refreshed = refresh(s);
    ASSERT_TRUE(refreshed.ok()) << app_error_display(refreshed.error());
    const auto& record = refreshed.value();
    EXPECT_EQ(record.remote_state, store::RemoteState::Missing);
    EXPECT_EQ(record.policy_state, store::PolicyState::InSync);  // not looked at
    // Indexing s.keys with i relies on record.keys being in the same order as the seeded keys.
    for (std::size_t i = 0; i < record.keys.size(); ++i) {
        EXPECT_EQ(record.keys[i].aws_status, AwsKeyStatus::Deleted);
        EXPECT_TRUE(record.keys[i].deleted_at.has_value());
        EXPECT_FALSE(record.keys[i].secret_available);
        EXPECT_FALSE(has_secret(s.keys[i]));
    }
    EXPECT_EQ(store::credential_status(record), store::CredentialStatus::DeletedInAws);
    EXPECT_EQ(iam_ops(), std::vector<std::string>{"GetUser"});
}

// Each case fails one request with a 503. The saved record shows how far the refresh got: a
// GetUser failure leaves remote unknown, a ListAccessKeys failure leaves the user present but the
// live key unknown, and a GetPolicy failure comes after the key sync, so only the policy is
// unknown.
TEST_F(Refresh, FailedContactIsSavedAsUnknownAndThenReturned) {
    struct Case {
        const char* what;
        const char* op;
        store::RemoteState remote;
        store::PolicyState policy;
    };
    const Case cases[] = {
        {"GetUser fails", "GetUser", store::RemoteState::Unknown, store::PolicyState::InSync},
        {"ListAccessKeys fails", "ListAccessKeys", store::RemoteState::Present,
         store::PolicyState::InSync},
        {"GetPolicy fails", "GetPolicy", store::RemoteState::Present, store::PolicyState::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seeded s = credential("fault");
        make_iam_side(s, 1);
        add_local_key(s, AwsKeyStatus::Deleted, false, ago(std::chrono::hours(1)));
        store_seeded(*state, s);
        AwsFake::instance().reset();
        AwsFake::instance().control(Value::object(
            {{"faults", Value::array({Value::object({{"op", c.op},
                                                     {"kind", "error"},
                                                     {"status", 503},
                                                     {"code", "ServiceUnavailable"}})})}}));

        auto refreshed = refresh(s);
        ASSERT_FALSE(refreshed.ok());
        EXPECT_EQ(refreshed.error().kind(), ErrorKind::Aws);
        EXPECT_EQ(refreshed.error().text(), "ServiceUnavailable");
        const auto record = stored(s);
        EXPECT_EQ(record.remote_state, c.remote);
        EXPECT_EQ(record.policy_state, c.policy);
        // The verification time is saved even when the refresh fails.
        EXPECT_TRUE(record.last_verified_at.has_value());
        // The live key is Unknown whenever the key sync did not finish, and Active when only
        // GetPolicy failed.
        const bool keys_unknown = std::string(c.op) != "GetPolicy";
        EXPECT_EQ(record.keys[0].aws_status,
                  keys_unknown ? AwsKeyStatus::Unknown : AwsKeyStatus::Active);
        EXPECT_EQ(record.keys[1].aws_status, AwsKeyStatus::Deleted);  // a deleted key stays so
        // The secret is never dropped on a failed contact.
        EXPECT_TRUE(has_secret(s.keys[0]));
    }
}

// Giving the user another marker value makes the ownership check fail at GetUser. The error is
// saved as provision_error, remote becomes unknown, and the key row is neither changed nor
// verified.
TEST_F(Refresh, UserThatIsNoLongerProvablyOursIsRefusedWithoutTouchingTheKeys) {
    Seeded s = credential("marker");
    make_iam_side(s, 1);
    store_seeded(*state, s);
    iam_query("TagUser", {{"UserName", s.record.user_name},
                          {"Tags.member.1.Key", std::string(iam::kMarkerTag)},
                          {"Tags.member.1.Value", "someone-else"}});

    auto refreshed = refresh(s);
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(refreshed.error().kind(), ErrorKind::Ownership);
    const auto record = stored(s);
    EXPECT_EQ(record.remote_state, store::RemoteState::Unknown);
    ASSERT_TRUE(record.provision_error.has_value());
    EXPECT_TRUE(record.provision_error->starts_with("Resource ownership check failed: "))
        << *record.provision_error;
    EXPECT_EQ(record.keys[0].aws_status, AwsKeyStatus::Active);
    EXPECT_FALSE(record.keys[0].last_verified_at.has_value());
    EXPECT_EQ(iam_ops(), std::vector<std::string>{"GetUser"});
}

TEST_F(Refresh, PolicyStateFollowsTheCanonicalHashOfTheLiveDefaultVersion) {
    Seeded s = credential("drift");
    make_iam_side(s, 0);
    store_seeded(*state, s);
    aws::iam::IamClient admin(admin_config());

    // The same document with its members in another order: still in sync. (Blanks and line
    // breaks in a form body upset moto's signature check, so the layout stays compact.)
    auto parsed = json::parse(s.record.policy_document);
    ASSERT_TRUE(parsed.ok());
    Value reordered = Value::object();
    // Reversing the top-level members changes the text but not the canonical hash, so the state
    // must stay in sync.
    auto members = parsed->members();
    std::reverse(members.begin(), members.end());
    for (auto& [k, v] : members) reordered.add(k, v);
    auto relaid = admin.create_policy_version(*s.record.policy_arn, json::write(reordered), true);
    ASSERT_TRUE(relaid.ok()) << relaid.error().description;
    auto same = refresh(s);
    ASSERT_TRUE(same.ok()) << app_error_display(same.error());
    EXPECT_EQ(same->policy_state, store::PolicyState::InSync);

    // An edit in the console: drift.
    ASSERT_TRUE(admin
                    .create_policy_version(*s.record.policy_arn,
                                           R"({"Version":"2012-10-17","Statement":[{"Effect":)"
                                           R"("Allow","Action":"s3:*","Resource":"*"}]})",
                                           true)
                    .ok());
    auto drifted = refresh(s);
    ASSERT_TRUE(drifted.ok());
    // A changed document makes the canonical hashes differ, so the state is Drift and the overall
    // status is SyncRequired.
    EXPECT_EQ(drifted->policy_state, store::PolicyState::Drift);
    EXPECT_EQ(store::credential_status(drifted.value()), store::CredentialStatus::SyncRequired);

    // Without a recorded policy the state is never touched.
    Seeded bare = credential("nopolicy");
    make_iam_side(bare, 0);
    // With no policy ARN recorded there is nothing to read, so refresh must keep Missing. With
    // zero keys there is also no GetAccessKeyLastUsed.
    bare.record.policy_arn.reset();
    bare.record.policy_state = store::PolicyState::Missing;
    store_seeded(*state, bare);
    AwsFake::instance().reset();
    auto untouched = refresh(bare);
    ASSERT_TRUE(untouched.ok());
    EXPECT_EQ(untouched->policy_state, store::PolicyState::Missing);
    EXPECT_EQ(iam_ops(), (std::vector<std::string>{"GetUser", "ListAccessKeys"}));
}

// IAM may not list a key (or find its user) right after it was created: a key of ours younger
// than the window keeps its row and its secret, an older one is handled as gone.
TEST_F(Refresh, KeyCreatedMomentsAgoSurvivesIamNotListingItYet) {
    // A canned ListAccessKeys answer with no keys, sent through the fake's "answers" control.
    const Value empty_listing(
        R"(<ListAccessKeysResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">)"
        R"(<ListAccessKeysResult><AccessKeyMetadata/><IsTruncated>false</IsTruncated>)"
        R"(</ListAccessKeysResult><ResponseMetadata><RequestId>x</RequestId>)"
        R"(</ResponseMetadata></ListAccessKeysResponse>)");
    // A 404 NoSuchEntity on GetUser makes the user look missing.
    const Value no_user = Value::array({Value::object({{"op", "GetUser"},
                                                       {"kind", "error"},
                                                       {"status", 404},
                                                       {"code", "NoSuchEntity"},
                                                       {"message", "no such user"}})});
    struct Case {
        const char* what;
        Value control;
        store::RemoteState remote;
    };
    // In both cases IAM reports none of the keys, whether because the list is empty or because the
    // user is missing. Only the age of each key decides what happens to it.
    const Case cases[] = {
        {"not listed",
         Value::object({{"answers", Value::object({{"ListAccessKeys", empty_listing}})}}),
         store::RemoteState::Present},
        {"user not found", Value::object({{"faults", no_user}}), store::RemoteState::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seeded s = credential("settle");
        make_iam_side(s, 0);
        // One key made 5 seconds ago and one 11 minutes ago, both in IAM, then a local-only key 5
        // seconds old that is marked external below. The 5-second keys are meant to fall inside
        // the window and the 11-minute key outside it.
        add_aws_key(s, ago(std::chrono::seconds(5)));
        add_aws_key(s, ago(std::chrono::minutes(11)));
        add_local_key(s, AwsKeyStatus::Active, false, ago(std::chrono::seconds(5)));
        s.keys[2].row.external = true;
        // Copies are taken so the keys can still be identified after the record is stored and
        // refreshed.
        const SeededKey fresh_key = s.keys[0], old_key = s.keys[1], external_key = s.keys[2];
        store_seeded(*state, s);
        AwsFake::instance().reset();
        AwsFake::instance().control(c.control);

        auto refreshed = refresh(s);
        ASSERT_TRUE(refreshed.ok()) << app_error_display(refreshed.error());
        EXPECT_EQ(refreshed->remote_state, c.remote);
        const auto* kept = key_row(refreshed.value(), fresh_key.row.access_key_id);
        ASSERT_TRUE(kept);
        // The young key stays active with its secret, even in the case where the user itself reads
        // as missing.
        EXPECT_EQ(kept->aws_status, AwsKeyStatus::Active);
        EXPECT_TRUE(kept->secret_available);
        EXPECT_FALSE(kept->deleted_at.has_value());
        EXPECT_TRUE(has_secret(fresh_key));

        const auto* gone = key_row(refreshed.value(), old_key.row.access_key_id);
        ASSERT_TRUE(gone);
        EXPECT_EQ(gone->aws_status, AwsKeyStatus::Deleted);
        EXPECT_FALSE(has_secret(old_key));
        // An external key has no secret to lose: the window does not apply to it.
        EXPECT_EQ(key_row(refreshed.value(), external_key.row.access_key_id)->aws_status,
                  AwsKeyStatus::Deleted);
    }
}

// The record targets an account other than the connected one. The refusal must come before any IAM
// request and must save no verification time.
TEST_F(Refresh, CredentialOfAnotherAccountIsRefusedBeforeAnyRequest) {
    Seeded s = credential("elsewhere");
    s.record.aws_account_id = "999999999999";
    store_seeded(*state, s);
    auto refreshed = refresh(s);
    ASSERT_FALSE(refreshed.ok());
    EXPECT_EQ(app_error_display(refreshed.error()),
              "Resource ownership check failed: The connected identity belongs to account "
              "123456789012, but this record targets account 999999999999. Refusing to continue.");
    EXPECT_TRUE(iam_ops().empty());
    EXPECT_FALSE(stored(s).last_verified_at.has_value());
}

// The per-credential lock: a refresh waits for whoever changes the same credential, and
// blocks nobody working on another one.
TEST_F(Refresh, WaitsForTheCredentialsLockAndOnlyForIt) {
    Seeded busy = credential("busy");
    make_iam_side(busy, 0);
    Seeded other = credential("other");
    make_iam_side(other, 0);
    store_seeded(*state, busy);
    store_seeded(*state, other);

    // Held in an optional so the lock can be released partway through the test with reset().
    std::optional<KeyedMutex::Lock> held;
    held.emplace(app::lock_credential(*state, busy.record.id));
    // The blocked refresh runs on another thread and reports only whether it succeeded.
    auto waiting = std::async(std::launch::async, [&] { return refresh(busy).ok(); });
    EXPECT_TRUE(refresh(other).ok());  // another credential is not blocked
    // After 300 ms the refresh on the locked credential is still waiting, and it has saved
    // nothing.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_FALSE(stored(busy).last_verified_at.has_value());
    held.reset();
    // Once the lock is released it must finish, within a generous 30-second limit, and save its
    // verification time.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(stored(busy).last_verified_at.has_value());
}

}  // namespace
}  // namespace orvane::credentials_test
