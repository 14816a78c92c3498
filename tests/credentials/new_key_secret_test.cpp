/*
 * Exercises store_new_key_secret, which records an access key freshly returned by IAM. On success
 * it writes one access_keys row and one sealed secret row, appends the key to the caller's
 * CredentialRecord, makes no IAM call and writes no audit event. On failure it asks IAM to set the
 * key Inactive and marks the credential SecretLost with a message telling the user what to do.
 * When the database is still usable, it also writes a secret_persist_failed audit event. SetUp
 * seeds credential c1 in state PolicyAttached and installs a data key. ScriptedIam records each
 * call made to it and can be told to refuse the status update.
 */
#include "credentials/new_key_secret.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/state.hpp"
#include "credentials/key_secrets.hpp"
#include "credentials/scripted_iam.hpp"
#include "store/credentials_table.hpp"
#include "store/store_rows.hpp"
#include "support/test_db.hpp"

namespace orvane::credentials {
namespace {

using namespace store;
using namespace store::testrows;

constexpr std::string_view kSecret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";

// Builds the key as IAM would return it. create_date becomes the stored key's created_at, as the
// first test checks.
iam::NewAccessKey new_key(std::string id) {
    iam::NewAccessKey key;
    key.access_key_id = std::move(id);
    key.secret_access_key = SecretString(kSecret);
    key.create_date = "2026-03-01T10:00:00Z";
    key.status = AwsKeyStatus::Active;
    return key;
}

class NewKeySecret : public ::testing::Test {
  protected:
    void SetUp() override {
        auto db = state->db.lock();
        add_workspace(**db, "w1");
        // Kept as a member because store_new_key_secret updates this record in place, and the
        // tests read its keys, provision_state and provision_error afterwards.
        credential = make_credential("c1", "w1", "", "2026-01-01T00:00:00Z");
        credential.provision_state = ProvisionState::PolicyAttached;
        ASSERT_TRUE(insert_credential_row(**db, credential).ok());
        app::DataKey key{};
        key.fill(9);
        ASSERT_TRUE(app::install_data_key(state->vault, key).ok());
    }
    // Takes the database lock just for the one query. The queries here all name their single count
    // column n.
    std::int64_t count(const std::string& sql) {
        auto db = state->db.lock();
        return count_rows(**db, sql);
    }

    std::unique_ptr<app::AppState> state = orvane::testing::memory_state();
    orvane::testing::ScriptedIam iam;
    CredentialRecord credential;
};

TEST_F(NewKeySecret, StoresOneRowAndOneSealedSecretThatReadsBack) {
    auto stored = store_new_key_secret(*state, iam, credential, new_key("AKIANEW1"));
    ASSERT_TRUE(stored.ok()) << stored.error().text();
    // Success needs no IAM call; only the failure path touches the key's status.
    EXPECT_TRUE(iam.calls.empty());
    EXPECT_EQ(stored->access_key_id, "AKIANEW1");
    EXPECT_EQ(stored->created_at, "2026-03-01T10:00:00Z");
    EXPECT_TRUE(stored->secret_available);
    EXPECT_FALSE(stored->external);
    ASSERT_EQ(credential.keys.size(), 1u);
    // The returned key is the one appended to credential.keys and also the one read back from the
    // database by its id.
    EXPECT_EQ(credential.keys[0], *stored);
    {
        auto db = state->db.lock();
        EXPECT_EQ(get_access_key(**db, stored->id).value(), *stored);
    }
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM access_keys"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM secrets WHERE kind = 'aws_secret_access_key' "
                    "AND ref_id = '" +
                    stored->id + "'"),
              1);
    EXPECT_EQ(read_key_secret(*state, stored->id)->str(), kSecret);
    // The caller records its own success event.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_events"), 0);
    // Success leaves provision_state as it was; only a failed store moves it to SecretLost.
    EXPECT_EQ(credential.provision_state, ProvisionState::PolicyAttached);
}

TEST_F(NewKeySecret, AFailedStoreDeactivatesMarksAuditsAndSaysWhatToDo) {
    // Each case arranges one reason for the store to fail. store_text is the inner error text
    // quoted in the message. status is the key's expected AWS status afterwards. saved says
    // whether the database can still be read to check what was persisted.
    struct Case {
        std::string name;
        std::function<void(app::AppState&)> arrange;
        std::optional<AppError> deactivation_refusal;
        std::string store_text;
        AwsKeyStatus status;
        bool saved;
    };
    const Case cases[] = {
        {"vault locked", [](app::AppState& s) { app::lock_vault(s, app::LockReason::Manual); },
         std::nullopt, "The vault is locked. Unlock it to continue.", AwsKeyStatus::Inactive, true},
        {"key id already recorded",
         [](app::AppState& s) {
             auto db = s.db.lock();
             // A second credential already owns a key with access key id AKIANEW1, so inserting
             // the new key hits the UNIQUE constraint on access_keys.access_key_id.
             CredentialRecord other = make_credential("c2", "w1", "", "2026-01-01T00:00:00Z");
             other.keys = {make_key("k-old", "c2", "2026-01-01T00:00:00Z")};
             other.keys[0].access_key_id = "AKIANEW1";
             ASSERT_TRUE(insert_credential_row(**db, other).ok());
         },
         std::nullopt, "Database error: UNIQUE constraint failed: access_keys.access_key_id",
         AwsKeyStatus::Inactive, true},
        {"deactivation refused too",
         [](app::AppState& s) { app::lock_vault(s, app::LockReason::Manual); },
         AppError::aws_access_denied("AccessDenied", "Updating access key status: no"),
         "The vault is locked. Unlock it to continue.", AwsKeyStatus::Unknown, true},
        {"database lock poisoned", [](app::AppState& s) { s.db.poison_for_test(); }, std::nullopt,
         "Database error: database lock poisoned", AwsKeyStatus::Inactive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state, an empty IAM script and a rerun of SetUp for every case, because the
        // previous case may have locked the vault, poisoned the lock or added rows.
        state = orvane::testing::memory_state();
        iam = {};
        SetUp();
        // Set before arrange so the refusal applies to the UpdateAccessKey call made while the
        // store fails.
        iam.update_refusal = c.deactivation_refusal;
        c.arrange(*state);

        auto failed = store_new_key_secret(*state, iam, credential, new_key("AKIANEW1"));
        ASSERT_FALSE(failed.ok());
        // Two message shapes. If the deactivation was refused as well, both errors are quoted and
        // the user must deactivate or delete the key by hand. Otherwise the key is reported as
        // deactivated and should be replaced.
        const std::string expected =
            c.deactivation_refusal
                ? "The secret for key AKIANEW1 could not be saved (" + c.store_text +
                      ") AND the key could not be deactivated (AWS denied the request "
                      "(AccessDenied): Updating access key status: no). Deactivate or delete it "
                      "manually."
                : "The secret for key AKIANEW1 could not be saved (" + c.store_text +
                      "). The key was deactivated. Delete it and create a replacement.";
        EXPECT_EQ(failed.error(), AppError::internal(expected));
        // Deactivation is tried exactly once in every case, for user orvane-c1, whether IAM
        // accepts it or refuses it.
        EXPECT_EQ(iam.calls,
                  std::vector<std::string>{"UpdateAccessKey orvane-c1 AKIANEW1 Inactive"});
        EXPECT_EQ(credential.provision_state, ProvisionState::SecretLost);
        EXPECT_EQ(credential.provision_error, expected);
        ASSERT_EQ(credential.keys.size(), 1u);
        const AccessKey& key = credential.keys[0];
        EXPECT_FALSE(key.secret_available);
        // An accepted deactivation gives Inactive with deactivated_at and note set. A refused one
        // leaves the status Unknown with neither set.
        EXPECT_EQ(key.aws_status, c.status);
        EXPECT_EQ(key.deactivated_at.has_value(), c.status == AwsKeyStatus::Inactive);
        EXPECT_EQ(key.note.has_value(), c.status == AwsKeyStatus::Inactive);
        // With a poisoned lock nothing can be read back, so only the in-memory record is checked.
        if (!c.saved)
            continue;
        auto db = state->db.lock();
        EXPECT_EQ(get_credential(**db, "c1")->provision_state, ProvisionState::SecretLost);
        // The audit row joins error, success and target with '|': the store error text, 0 for
        // failure, and the key id.
        EXPECT_EQ(scalar_text(**db,
                              "SELECT error || '|' || success || '|' || target AS v FROM "
                              "audit_events WHERE action = 'access_key.secret_persist_failed'"),
                  c.store_text + "|0|AKIANEW1");
        // A failed store leaves no secret row behind in any case that can be read back.
        EXPECT_EQ(count_rows(**db, "SELECT COUNT(*) AS n FROM secrets"), 0);
    }
}

}  // namespace
}  // namespace orvane::credentials
