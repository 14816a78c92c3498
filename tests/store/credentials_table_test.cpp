#include <gtest/gtest.h>

#include "store/credentials_table.hpp"
#include "store_rows.hpp"
#include "support/test_db.hpp"

namespace orvane::store {
namespace {

using namespace testrows;

std::string wire(const CredentialRecord& r) {
    return json::write(json::to_json(r));
}

class CredentialsTable : public ::testing::Test {
  protected:
    void SetUp() override {
        add_workspace(conn, "w1");
        account = add_account(conn, "w1", "acct");
    }
    store::Connection conn = orvane::testing::migrated_memory_db();
    AwsAccount account;
};

TEST_F(CredentialsTable, InsertedRecordReadsBackEqual) {
    CredentialRecord r = make_credential("c1", "w1", account.id, "2026-01-01T00:00:00Z");
    r.metadata.purpose = "backups";
    r.metadata.description = "  spaced  ";
    r.user_arn = "arn:aws:iam::123456789012:user/orvane/c1";
    r.provision_error = "boom";
    r.rotation_due_at = "2026-04-01T00:00:00.000Z";
    r.keys = {make_key("k2", "c1", "2026-01-03T00:00:00Z"),
              make_key("k1", "c1", "2026-01-02T00:00:00Z")};
    r.keys[0].note = "n";
    r.keys[0].external = true;
    r.keys[1].aws_status = AwsKeyStatus::Deleted;
    ASSERT_TRUE(insert_credential_row(conn, r).ok());

    auto got = get_credential(conn, "c1");
    ASSERT_TRUE(got.ok()) << got.error().text();
    // Keys come back oldest first.
    std::swap(r.keys[0], r.keys[1]);
    EXPECT_EQ(wire(*got), wire(r));
    EXPECT_EQ(got->keys, r.keys);
    EXPECT_EQ(get_credential(conn, "nope").error(), AppError::not_found("Credential not found"));
}

TEST_F(CredentialsTable, EmptyAccountIsStoredAsNull) {
    ASSERT_TRUE(insert_credential_row(conn, make_credential("c1", "w1", "", "t")).ok());
    EXPECT_EQ(scalar_text(conn, "SELECT account_pk AS v FROM credentials"), "<null>");
    EXPECT_EQ(get_credential(conn, "c1")->account_pk, "");
    CredentialRecord r = get_credential(conn, "c1").value();
    ASSERT_TRUE(save_credential(conn, r).ok());
    EXPECT_EQ(scalar_text(conn, "SELECT account_pk AS v FROM credentials"), "<null>");
}

TEST_F(CredentialsTable, EnumerationColumnsAreLenient) {
    ASSERT_TRUE(insert_credential_row(conn, make_credential("c1", "w1", account.id, "t")).ok());
    ASSERT_TRUE(insert_access_key(conn, make_key("k1", "c1", "t")).ok());
    exec(conn,
         "UPDATE credentials SET provision_state = 'Complete', environment = 'prod', "
         "remote_state = 'gone', policy_state = 'DRIFT'");
    exec(conn, "UPDATE access_keys SET aws_status = 'Active'");
    auto r = get_credential(conn, "c1");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->provision_state, ProvisionState::Pending);
    EXPECT_EQ(r->metadata.environment, Environment::Development);
    EXPECT_EQ(r->remote_state, RemoteState::Unknown);
    EXPECT_EQ(r->policy_state, PolicyState::Unknown);
    EXPECT_EQ(r->keys.at(0).aws_status, AwsKeyStatus::Unknown);
}

TEST_F(CredentialsTable, UnreadablePolicyConfigFailsGetAndEveryList) {
    const char* texts[] = {"not json", R"({"buckets":[],"actions":[]} {})", R"({"buckets":[]})"};
    for (const char* text : texts) {
        auto db = orvane::testing::migrated_memory_db();
        add_workspace(db, "w1");
        const auto a = add_account(db, "w1", "a");
        ASSERT_TRUE(insert_credential_row(db, make_credential("c1", "w1", a.id, "t1")).ok());
        ASSERT_TRUE(insert_credential_row(db, make_credential("c2", "w1", a.id, "t2")).ok());
        auto stmt = db.prepare("UPDATE credentials SET policy_config = ?1 WHERE id = 'c1'");
        stmt->bind(1, text);
        ASSERT_TRUE(stmt->run().ok());

        auto one = get_credential(db, "c1");
        auto all = list_credentials(db);
        auto by_account = list_account_credentials(db, a.id);
        ASSERT_FALSE(one.ok() || all.ok() || by_account.ok()) << text;
        for (const auto* result : {&one.error(), &all.error(), &by_account.error()}) {
            EXPECT_EQ(result->kind(), ErrorKind::Database) << text;
            EXPECT_EQ(result->text().rfind("Conversion error from type Text at index: 0, ", 0), 0u)
                << result->text();
        }
        EXPECT_TRUE(get_credential(db, "c2").ok());
    }
}

TEST_F(CredentialsTable, MissingActionsNamesTheMemberWithItsPosition) {
    ASSERT_TRUE(insert_credential_row(conn, make_credential("c1", "w1", account.id, "t")).ok());
    exec(conn, R"(UPDATE credentials SET policy_config = '{"buckets":[]}')");
    auto r = get_credential(conn, "c1");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind("Conversion error from type Text at index: 0, missing field "
                                     "`actions` at line 1 column ",
                                     0),
              0u)
        << r.error().text();
}

TEST_F(CredentialsTable, ListsAreNewestFirstWithKeysOldestFirst) {
    for (const auto& [id, created] :
         {std::pair{"c1", "2026-01-01T00:00:00Z"}, std::pair{"c3", "2026-03-01T00:00:00Z"},
          std::pair{"c2", "2026-02-01T00:00:00Z"}}) {
        CredentialRecord r = make_credential(id, "w1", account.id, created);
        r.keys = {make_key(std::string(id) + "-b", id, "2026-05-02T00:00:00Z"),
                  make_key(std::string(id) + "-a", id, "2026-05-01T00:00:00Z")};
        ASSERT_TRUE(insert_credential_row(conn, r).ok());
    }
    ASSERT_TRUE(insert_credential_row(conn, make_credential("c0", "w1", "", "2027")).ok());
    auto list = list_credentials(conn);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0].id, "c0");
    EXPECT_TRUE((*list)[0].keys.empty());
    EXPECT_EQ((*list)[1].id, "c3");
    EXPECT_EQ((*list)[1].keys.at(0).id, "c3-a");
    EXPECT_EQ((*list)[1].keys.at(1).id, "c3-b");
    EXPECT_EQ((*list)[3].id, "c1");

    auto for_account = list_account_credentials(conn, account.id);
    ASSERT_TRUE(for_account.ok());
    EXPECT_EQ(for_account->size(), 3u);
}

// One line of everything list_credential_states carries of a record, and the status derived
// from it, so a column decoded differently by the two reads shows as a differing line.
std::string carried_columns(const CredentialRecord& r) {
    auto opt = [](const std::optional<std::string>& v) { return v.value_or("<null>"); };
    std::string line =
        r.id + " | " + r.workspace_id + " | " + r.account_pk + " | " + r.aws_account_id + " | " +
        r.metadata.name + " | " + r.user_name + " | " +
        std::string(provision_state_word(r.provision_state)) + " | " + opt(r.provision_error) +
        " | " + std::string(remote_state_word(r.remote_state)) + " | " +
        std::string(policy_state_word(r.policy_state)) + " | " + opt(r.rotation_due_at) + " | " +
        opt(r.last_verified_at) + " | " + r.created_at + " | " +
        std::string(credential_status_word(credential_status(r))) + " | keys:";
    for (const auto& k : r.keys)
        line += " " + k.credential_id + "/" + std::string(key_status_word(k.aws_status)) + "/" +
                (k.secret_available ? "secret" : "no-secret");
    return line;
}

TEST_F(CredentialsTable, StateListAgreesWithTheFullListOnTheColumnsItCarries) {
    // Every carried column holds a value other than its default in some record, and columns of
    // one type hold different values, so a dropped or swapped column changes a line.
    CredentialRecord live = make_credential("c1", "w1", account.id, "2026-01-01T00:00:00Z");
    live.keys = {make_key("k1b", "c1", "2026-01-03T00:00:00Z"),
                 make_key("k1a", "c1", "2026-01-02T00:00:00Z")};
    live.keys[0].aws_status = AwsKeyStatus::Inactive;
    live.keys[0].secret_available = false;
    CredentialRecord drifted = make_credential("c2", "w1", "", "2026-03-01T00:00:00Z");
    drifted.aws_account_id = "210987654321";
    drifted.provision_state = ProvisionState::PolicyAttached;
    drifted.provision_error = "AccessDenied";
    drifted.remote_state = RemoteState::Missing;
    drifted.policy_state = PolicyState::Drift;
    drifted.rotation_due_at = "2026-06-01T00:00:00.000Z";
    drifted.last_verified_at = "2026-04-01T00:00:00.000Z";
    drifted.keys = {make_key("k2", "c2", "2026-03-02T00:00:00Z")};
    drifted.keys[0].aws_status = AwsKeyStatus::Deleted;
    CredentialRecord gone = make_credential("c3", "w1", account.id, "2026-02-01T00:00:00Z");
    gone.provision_state = ProvisionState::Deprovisioned;
    gone.policy_state = PolicyState::Missing;
    for (const auto* r : {&live, &drifted, &gone})
        ASSERT_TRUE(insert_credential_row(conn, *r).ok());

    auto full = list_credentials(conn);
    ASSERT_TRUE(full.ok()) << full.error().text();
    auto states = list_credential_states(conn);
    ASSERT_TRUE(states.ok()) << states.error().text();
    ASSERT_EQ(states->size(), full->size());
    for (std::size_t i = 0; i < full->size(); ++i)
        EXPECT_EQ(carried_columns((*states)[i]), carried_columns((*full)[i])) << "row " << i;
    // Newest first, keys oldest first, as the full read gives them.
    EXPECT_EQ((*states)[0].id, "c2");
    EXPECT_EQ((*states)[2].keys.at(0).aws_status, AwsKeyStatus::Active);
}

TEST_F(CredentialsTable, SaveStampsUpdatedAtAndLeavesKeysAndCreatedAt) {
    CredentialRecord r = make_credential("c1", "w1", account.id, "2026-01-01T00:00:00Z");
    r.keys = {make_key("k1", "c1", "2026-01-01T00:00:00Z")};
    ASSERT_TRUE(insert_credential_row(conn, r).ok());
    r.metadata.name = "renamed";
    r.provision_state = ProvisionState::SecretLost;
    r.keys.clear();
    ASSERT_TRUE(save_credential(conn, r).ok());
    auto stored = get_credential(conn, "c1").value();
    EXPECT_EQ(stored.metadata.name, "renamed");
    EXPECT_EQ(stored.provision_state, ProvisionState::SecretLost);
    EXPECT_EQ(stored.created_at, "2026-01-01T00:00:00Z");
    EXPECT_NE(stored.updated_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(stored.updated_at.size(), 20u);
    EXPECT_EQ(r.updated_at, "2026-01-01T00:00:00Z");
    EXPECT_EQ(stored.keys.size(), 1u);

    r.id = "ghost";
    EXPECT_EQ(save_credential(conn, r).error(), AppError::not_found("Credential not found"));
}

TEST_F(CredentialsTable, SaveAccessKeyKeepsItsIdentity) {
    ASSERT_TRUE(insert_credential_row(conn, make_credential("c1", "w1", account.id, "t")).ok());
    AccessKey k = make_key("k1", "c1", "2026-01-01T00:00:00Z");
    ASSERT_TRUE(insert_access_key(conn, k).ok());
    AccessKey changed = k;
    changed.access_key_id = "AKIAOTHER";
    changed.created_at = "2030-01-01T00:00:00Z";
    changed.aws_status = AwsKeyStatus::Inactive;
    changed.secret_available = false;
    changed.deactivated_at = "2026-02-01T00:00:00Z";
    ASSERT_TRUE(save_access_key(conn, changed).ok());
    auto stored = get_access_key(conn, "k1").value();
    EXPECT_EQ(stored.access_key_id, k.access_key_id);
    EXPECT_EQ(stored.created_at, k.created_at);
    EXPECT_EQ(stored.aws_status, AwsKeyStatus::Inactive);
    EXPECT_FALSE(stored.secret_available);
    EXPECT_EQ(stored.deactivated_at, changed.deactivated_at);

    changed.id = "ghost";
    EXPECT_EQ(save_access_key(conn, changed).error(), AppError::not_found("Access key not found"));
    EXPECT_EQ(get_access_key(conn, "ghost").error(), AppError::not_found("Access key not found"));
}

TEST_F(CredentialsTable, InsertStopsAtADuplicateKeyAfterWritingWhatCameBefore) {
    ASSERT_TRUE(insert_credential_row(conn, make_credential("c0", "w1", account.id, "t")).ok());
    ASSERT_TRUE(insert_access_key(conn, make_key("dup", "c0", "t")).ok());
    CredentialRecord r = make_credential("c1", "w1", account.id, "t");
    r.keys = {make_key("k1", "c1", "t"), make_key("dup", "c1", "t")};
    r.keys[1].id = "k2";
    auto status = insert_credential_row(conn, r);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), ErrorKind::Database);
    EXPECT_TRUE(get_credential(conn, "c1").ok());
    EXPECT_EQ(get_credential(conn, "c1")->keys.size(), 1u);
}

TEST_F(CredentialsTable, DeleteRemovesKeysButLeavesTheirSecrets) {
    CredentialRecord r = make_credential("c1", "w1", account.id, "t");
    r.keys = {make_key("k1", "c1", "t")};
    ASSERT_TRUE(insert_credential_row(conn, r).ok());
    exec(conn,
         "INSERT INTO secrets (id, kind, ref_id, blob, created_at) VALUES "
         "('s1', 'aws_secret_access_key', 'k1', 'b', 't')");
    ASSERT_TRUE(delete_credential_row(conn, "c1").ok());
    EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) AS n FROM access_keys"), 0);
    EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) AS n FROM secrets"), 1);
    EXPECT_EQ(delete_credential_row(conn, "c1").error(),
              AppError::not_found("Credential not found"));
}

TEST_F(CredentialsTable, CountSummaryCountsLiveCredentialsAndKeysByStatus) {
    CredentialRecord live = make_credential("c1", "w1", account.id, "t");
    live.keys = {make_key("k1", "c1", "t"), make_key("k2", "c1", "t"), make_key("k3", "c1", "t")};
    live.keys[1].aws_status = AwsKeyStatus::Inactive;
    live.keys[2].aws_status = AwsKeyStatus::Deleted;
    ASSERT_TRUE(insert_credential_row(conn, live).ok());
    CredentialRecord gone = make_credential("c2", "w1", account.id, "t");
    gone.provision_state = ProvisionState::Deprovisioned;
    ASSERT_TRUE(insert_credential_row(conn, gone).ok());
    auto counts = count_summary(conn);
    ASSERT_TRUE(counts.ok()) << counts.error().text();
    EXPECT_EQ(counts->credentials, 1);
    EXPECT_EQ(counts->active_keys, 1);
    EXPECT_EQ(counts->inactive_keys, 1);
}

}  // namespace
}  // namespace orvane::store
