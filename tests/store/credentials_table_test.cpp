#include <gtest/gtest.h>

#include "app/state.hpp"
#include "store/credentials_table.hpp"
#include "store_rows.hpp"
#include "support/test_db.hpp"
#include "vault/secrets.hpp"

namespace orvane::store {
namespace {

using namespace testrows;

std::string wire(const CredentialRecord& r) {
    return json::write(write_credential_wire(r));
}

class CredentialsTable : public ::testing::Test {
  protected:
    void SetUp() override {
        add_workspace(conn, "w1");
        account = add_account(conn, "w1", "acct");
    }
    db::Connection conn = orvane::testing::migrated_memory_db();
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

TEST_F(CredentialsTable, LockedWrappersAndKeySecretRemoval) {
    auto state = orvane::testing::memory_state();
    {
        auto db = state->db.lock();
        add_workspace(**db, "w1");
        CredentialRecord r = make_credential("c1", "w1", "", "t");
        ASSERT_TRUE(insert_credential_row(**db, r).ok());
        exec(**db,
             "INSERT INTO secrets (id, kind, ref_id, blob, created_at) VALUES "
             "('s1', 'aws_secret_access_key', 'k1', 'b', 't'), "
             "('s2', 'account_secret', 'k1', 'b', 't')");
    }
    EXPECT_EQ(list_credentials_locked(*state)->size(), 1u);
    CredentialRecord r = list_credentials_locked(*state)->at(0);
    r.metadata.owner = "team";
    ASSERT_TRUE(save_credential_locked(*state, r).ok());
    ASSERT_TRUE(delete_secret_locked(*state, "k1").ok());
    ASSERT_TRUE(delete_secret_locked(*state, "k1").ok());
    {
        auto db = state->db.lock();
        EXPECT_EQ(scalar_text(**db, "SELECT kind AS v FROM secrets"), "account_secret");
        EXPECT_EQ(get_credential(**db, "c1")->metadata.owner, std::optional<std::string>("team"));
    }
    state->db.poison_for_test();
    EXPECT_EQ(list_credentials_locked(*state).error(), AppError::db_lock_poisoned());
    EXPECT_EQ(save_credential_locked(*state, r).error(), AppError::db_lock_poisoned());
    EXPECT_EQ(delete_secret_locked(*state, "k1").error(), AppError::db_lock_poisoned());
}

class KeySecrets : public ::testing::Test {
  protected:
    void SetUp() override {
        auto db = state->db.lock();
        add_workspace(**db, "w1");
        CredentialRecord r = make_credential("c1", "w1", "", "t");
        r.keys = {make_key("k1", "c1", "t"), make_key("k2", "c1", "t")};
        ASSERT_TRUE(insert_credential_row(**db, r).ok());
        DataKey key{};
        key.fill(7);
        ASSERT_TRUE(install_data_key(state->vault, key).ok());
    }
    void seal(const std::string& key_id, std::string_view plaintext) {
        const std::string row_id = "row-" + key_id;
        auto blob = vault::seal_secret(state->vault, row_id, vault::kAwsSecretAccessKey,
                                       vault::as_bytes(plaintext));
        ASSERT_TRUE(blob.ok());
        auto db = state->db.lock();
        ASSERT_TRUE(
            vault::upsert_secret_row(**db, row_id, vault::kAwsSecretAccessKey, key_id, *blob).ok());
    }
    std::unique_ptr<AppState> state = orvane::testing::memory_state();
};

TEST_F(KeySecrets, ReadsTheOpenedSecretOrSaysWhyNot) {
    seal("k1", "wJalrXUtnFEMI/K7MDENG");
    auto secret = read_key_secret(*state, "k1");
    ASSERT_TRUE(secret.ok()) << secret.error().text();
    EXPECT_EQ(secret->str(), "wJalrXUtnFEMI/K7MDENG");

    auto loaded = load_key_with_secret(*state, "k1");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->key.access_key_id, "AKIAk1");
    EXPECT_EQ(loaded->secret.str(), "wJalrXUtnFEMI/K7MDENG");

    auto missing = read_key_secret(*state, "k2");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().text().size(), 122u);
    EXPECT_EQ(load_key_with_secret(*state, "nope").error(),
              AppError::not_found("Access key not found"));

    seal("k2", "\xff\xfe");
    EXPECT_EQ(read_key_secret(*state, "k2").error(), AppError::crypto("secret is not valid UTF-8"));

    lock_vault(*state, LockReason::Manual);
    EXPECT_EQ(read_key_secret(*state, "k1").error().kind(), ErrorKind::VaultLocked);
    state->db.poison_for_test();
    EXPECT_EQ(read_key_secret(*state, "k1").error(), AppError::db_lock_poisoned());
    EXPECT_EQ(load_key_with_secret(*state, "k1").error(), AppError::db_lock_poisoned());
}

}  // namespace
}  // namespace orvane::store
