/*
 * Checks how a sealed access-key secret is read back. SetUp seeds workspace w1 with credential c1
 * holding keys k1 and k2, and installs a data key filled with the byte 7 so that sealing can work.
 * seal() encrypts a plaintext into the secrets row tied to one key. The single test runs
 * read_key_secret and load_key_with_secret through these cases in order: success, a key with no
 * secret row, an unknown key, bytes that are not UTF-8, a locked vault and a poisoned database
 * lock. Each step relies on the state that the earlier steps leave behind.
 */
#include <gtest/gtest.h>

#include "app/state.hpp"
#include "credentials/key_secrets.hpp"
#include "store/credentials_table.hpp"
#include "store/store_rows.hpp"
#include "support/test_db.hpp"
#include "vault/secrets.hpp"

namespace orvane::credentials {
namespace {

using namespace store;
using namespace store::testrows;

class KeySecrets : public ::testing::Test {
  protected:
    void SetUp() override {
        // The lock guard ends with SetUp, so the later calls that lock the database again are not
        // blocked.
        auto db = state->db.lock();
        add_workspace(**db, "w1");
        CredentialRecord r = make_credential("c1", "w1", "", "t");
        r.keys = {make_key("k1", "c1", "t"), make_key("k2", "c1", "t")};
        ASSERT_TRUE(insert_credential_row(**db, r).ok());
        // The vault needs a data key before seal_secret can encrypt. The key is value-initialised
        // and then filled with 7, so every run seals under the same key.
        app::DataKey key{};
        key.fill(7);
        ASSERT_TRUE(app::install_data_key(state->vault, key).ok());
    }
    // The same row id ("row-" plus the key id) and the same secret kind are passed both to
    // seal_secret and to upsert_secret_row, which links the stored blob to key_id.
    void seal(const std::string& key_id, std::string_view plaintext) {
        const std::string row_id = "row-" + key_id;
        auto blob = vault::seal_secret(state->vault, row_id, store::kAwsSecretAccessKey,
                                       vault::as_bytes(plaintext));
        ASSERT_TRUE(blob.ok());
        auto db = state->db.lock();
        ASSERT_TRUE(
            store::upsert_secret_row(**db, row_id, store::kAwsSecretAccessKey, key_id, *blob).ok());
    }
    std::unique_ptr<app::AppState> state = orvane::testing::memory_state();
};

TEST_F(KeySecrets, ReadsTheOpenedSecretOrSaysWhyNot) {
    seal("k1", "wJiejBTlvKCXP/J8GAMUQ");
    // load_key_with_secret joins the key row to its opened secret. The expected access_key_id
    // "AKIAk1" is what the row helper built for k1.
    auto secret = read_key_secret(*state, "k1");
    ASSERT_TRUE(secret.ok()) << secret.error().text();
    EXPECT_EQ(secret->str(), "wJiejBTlvKCXP/J8GAMUQ");

    auto loaded = load_key_with_secret(*state, "k1");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->key.access_key_id, "AKIAk1");
    EXPECT_EQ(loaded->secret.str(), "wJiejBTlvKCXP/J8GAMUQ");

    // k2 exists in the credential but has no secret row yet. That gives NotFound with a
    // 122-character message, unlike the unknown key "nope", whose message is fixed.
    auto missing = read_key_secret(*state, "k2");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), ErrorKind::NotFound);
    EXPECT_EQ(missing.error().text().size(), 122u);
    EXPECT_EQ(load_key_with_secret(*state, "nope").error(),
              AppError::not_found("Access key not found"));

    // Sealing accepts any bytes. Reading refuses them with a crypto error rather than returning
    // text that is not UTF-8.
    seal("k2", "\xff\xfe");
    EXPECT_EQ(read_key_secret(*state, "k2").error(), AppError::crypto("secret is not valid UTF-8"));

    // Locking comes after all the successful reads because nothing in this test unlocks the vault
    // again.
    app::lock_vault(*state, app::LockReason::Manual);
    EXPECT_EQ(read_key_secret(*state, "k1").error().kind(), ErrorKind::VaultLocked);
    // The vault is still locked here, yet both calls report the poisoned database lock and not
    // VaultLocked.
    state->db.poison_for_test();
    EXPECT_EQ(read_key_secret(*state, "k1").error(), AppError::db_lock_poisoned());
    EXPECT_EQ(load_key_with_secret(*state, "k1").error(), AppError::db_lock_poisoned());
}

}  // namespace
}  // namespace orvane::credentials
