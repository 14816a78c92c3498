/*
 * Tests sealing and opening secrets with the vault's data key, and storing the sealed blobs in the
 * secrets table. Each blob is bound by its associated data to a kind and a row id, so it opens
 * only under the pair it was sealed with. Rows are looked up and replaced by kind plus ref id, so
 * resealing under a new row id replaces the old row. Sealing and opening need an unlocked vault,
 * and each attempt on an unlocked vault refreshes last_activity, even when opening fails. Every
 * test starts from an in-memory state unlocked with a random key.
 */
#include "vault/secrets.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "app/state.hpp"
#include "support/test_db.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

using fixture::query_texts;
using fixture::text_of;
using fixture::unlock_with_random_key;

// The one text that every authentication failure reports, whichever part of the binding is wrong.
constexpr std::string_view kAuthFailed = "authentication failed: wrong key or tampered data";

class SecretsTest : public ::testing::Test {
  protected:
    // unlock_with_random_key places a data key in the vault, so seal_secret works from the start
    // of each test.
    SecretsTest() : state(orvane::testing::memory_state()) { unlock_with_random_key(*state); }

    store::Connection& conn() { return state->db.unguarded(); }

    // On failure this records a non-fatal expectation and returns an empty blob, so the test goes
    // on and fails at its own checks.
    EncryptedBlob seal(std::string_view id, std::string_view kind, std::string_view text) {
        auto blob = seal_secret(state->vault, id, kind, as_bytes(text));
        EXPECT_TRUE(blob.ok()) << blob.error().text();
        return blob.ok() ? blob.value() : EncryptedBlob{};
    }

    std::unique_ptr<app::AppState> state;
};

// The associated data joins the label "orvane:secret:v1", the kind and the row id with colons.
TEST_F(SecretsTest, AssociatedDataIsLabelKindAndRowId) {
    EXPECT_EQ(secret_associated_data("aws_secret_access_key", "0f1e"),
              "orvane:secret:v1:aws_secret_access_key:0f1e");
}

TEST_F(SecretsTest, StoresReadsAndOpensASecret) {
    const auto blob = seal("id-1", store::kAwsSecretAccessKey, "wJalrXUtnFEMI");
    ASSERT_TRUE(
        store::upsert_secret_row(conn(), "id-1", store::kAwsSecretAccessKey, "key-1", blob).ok());

    auto stored = store::read_secret(conn(), store::kAwsSecretAccessKey, "key-1");
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ((*stored)->id, "id-1");
    EXPECT_EQ((*stored)->kind, store::kAwsSecretAccessKey);
    EXPECT_EQ((*stored)->ref_id, "key-1");
    EXPECT_EQ((*stored)->blob, blob);
    // Opens with the stored id and kind, which are the same pair that was given to seal.
    auto opened = open_secret(state->vault, (*stored)->id, (*stored)->kind, (*stored)->blob);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(text_of(*opened), "wJalrXUtnFEMI");

    // The blob column holds the write_encrypted_blob text, and created_at is a 20-character UTC
    // timestamp, to the second, ending in Z.
    const auto rows = query_texts(*state, "SELECT id, kind, ref_id, blob, created_at FROM secrets");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], write_encrypted_blob(blob));
    EXPECT_EQ(rows[0][4].size(), 20u);  // 2026-12-14T20:03:26Z
    EXPECT_EQ(rows[0][4].back(), 'Z');
}

TEST_F(SecretsTest, ABlobOpensOnlyUnderItsOwnRowIdAndKind) {
    const auto blob = seal("id-1", store::kAccountSecret, "{}");
    const auto other = seal("id-2", store::kAccountSecret, "{}");
    struct Case {
        std::string name;
        std::string id;
        std::string_view kind;
        EncryptedBlob blob;
    };
    // Each case changes one part of the binding. A blob sealed with the same kind and plaintext
    // still fails under any row id but its own.
    const Case cases[] = {
        {"other row id", "id-2", store::kAccountSecret, blob},
        {"other kind", "id-1", store::kAwsSecretAccessKey, blob},
        {"blob of another row", "id-1", store::kAccountSecret, other},
        {"row id as ref id", "ref-1", store::kAccountSecret, blob},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open_secret(state->vault, c.id, c.kind, c.blob);
        ASSERT_FALSE(opened.ok());
        // Comparing the whole AppError checks both the kind and the text.
        EXPECT_EQ(opened.error(), AppError::crypto(std::string(kAuthFailed)));
    }
}

// The second upsert uses the same kind and ref id with a new row id. It must leave a single row
// holding id-2 and the new blob.
TEST_F(SecretsTest, ResealingKeepsOneRowWithTheNewId) {
    ASSERT_TRUE(store::upsert_secret_row(conn(), "id-1", store::kAccountSecret, "acct",
                                         seal("id-1", store::kAccountSecret, "a"))
                    .ok());
    const auto second = seal("id-2", store::kAccountSecret, "b");
    ASSERT_TRUE(
        store::upsert_secret_row(conn(), "id-2", store::kAccountSecret, "acct", second).ok());
    const auto rows = query_texts(*state, "SELECT id, blob FROM secrets");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "id-2");
    EXPECT_EQ(rows[0][1], write_encrypted_blob(second));
    // The same ref id under the other kind is a row of its own.
    ASSERT_TRUE(store::upsert_secret_row(conn(), "id-3", store::kAwsSecretAccessKey, "acct",
                                         seal("id-3", store::kAwsSecretAccessKey, "c"))
                    .ok());
    EXPECT_EQ(query_texts(*state, "SELECT id FROM secrets").size(), 2u);
}

// A missing row reads as success with an empty optional, and deleting a missing row also succeeds.
TEST_F(SecretsTest, AbsentSecretsReadAsNoneAndDeleteQuietly) {
    auto missing = store::read_secret(conn(), store::kAccountSecret, "nobody");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());
    EXPECT_TRUE(store::delete_secret(conn(), store::kAccountSecret, "nobody").ok());

    ASSERT_TRUE(store::upsert_secret_row(conn(), "id-1", store::kAccountSecret, "acct",
                                         seal("id-1", store::kAccountSecret, "a"))
                    .ok());
    // Delete matches on kind as well as ref id, so the account_secret row survives a delete under
    // the other kind.
    ASSERT_TRUE(
        store::delete_secret(conn(), store::kAwsSecretAccessKey, "acct").ok());  // other kind stays
    EXPECT_EQ(query_texts(*state, "SELECT id FROM secrets").size(), 1u);
    ASSERT_TRUE(store::delete_secret(conn(), store::kAccountSecret, "acct").ok());
    EXPECT_TRUE(query_texts(*state, "SELECT id FROM secrets").empty());
}

// Writes blob text straight into the column to check how read_secret parses what it finds there.
TEST_F(SecretsTest, StoredBlobTextsReadByTheBlobRules) {
    const auto blob = seal("id-1", store::kAccountSecret, "a");
    auto store_text = [&](const std::string& text) {
        auto statement = conn().prepare(
            "INSERT OR REPLACE INTO secrets (id, kind, ref_id, blob, created_at) "
            "VALUES ('id-1', 'account_secret', 'acct', ?1, '2026-01-01T00:00:00Z')");
        ASSERT_TRUE(statement.ok());
        statement->bind(1, text);
        ASSERT_TRUE(statement->run().ok());
    };
    // A positional array of 1, the nonce and the ciphertext reads back equal to the sealed blob.
    store_text("[1,\"" + blob.nonce + "\",\"" + blob.ct + "\"]");
    auto as_array = store::read_secret(conn(), store::kAccountSecret, "acct");
    ASSERT_TRUE(as_array.ok() && as_array->has_value());
    EXPECT_EQ((*as_array)->blob, blob);

    // Trailing text after a valid blob makes the read fail with an Internal error.
    store_text(write_encrypted_blob(blob) + " trailing");
    auto trailing = store::read_secret(conn(), store::kAccountSecret, "acct");
    ASSERT_FALSE(trailing.ok());
    EXPECT_EQ(trailing.error().kind(), ErrorKind::Internal);
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(trailing.error().text().rfind("serialization error: ", 0), 0u)
        << trailing.error().text();
}

TEST_F(SecretsTest, LockedOrPoisonedVaultNeitherSealsNorTouches) {
    // Seals while still unlocked so that there is a real blob to try to open after locking.
    const auto blob = seal("id-1", store::kAccountSecret, "a");
    app::lock_vault(*state, app::LockReason::Manual);

    // Records last_activity and then waits 2 ms, so any refresh by the refused calls would show a
    // later time and break the equality below.
    const auto before = state->vault.last_activity.unguarded();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto sealed = seal_secret(state->vault, "id-2", store::kAccountSecret, as_bytes("b"));
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error().kind(), ErrorKind::VaultLocked);
    auto opened = open_secret(state->vault, "id-1", store::kAccountSecret, blob);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind(), ErrorKind::VaultLocked);
    EXPECT_EQ(state->vault.last_activity.unguarded(), before);

    // With the key slot poisoned, sealing reports vault_state_poisoned instead of VaultLocked.
    state->vault.data_key.poison_for_test();
    auto poisoned = seal_secret(state->vault, "id-2", store::kAccountSecret, as_bytes("b"));
    ASSERT_FALSE(poisoned.ok());
    EXPECT_EQ(poisoned.error(), AppError::vault_state_poisoned());
}

TEST_F(SecretsTest, SealingAndOpeningRefreshActivityEvenWhenOpeningFails) {
    const auto blob = seal("id-1", store::kAccountSecret, "a");
    auto set_activity = [&](std::chrono::steady_clock::time_point t) {
        **state->vault.last_activity.lock() = t;
    };
    // Setting the time an hour back makes any refresh clearly later.
    const auto long_ago = std::chrono::steady_clock::now() - std::chrono::hours(1);
    set_activity(long_ago);
    ASSERT_TRUE(open_secret(state->vault, "id-1", store::kAccountSecret, blob).ok());
    EXPECT_GT(state->vault.last_activity.unguarded(), long_ago);

    set_activity(long_ago);
    // An id the blob was not sealed under fails authentication, yet the activity time is still
    // refreshed.
    ASSERT_FALSE(open_secret(state->vault, "id-9", store::kAccountSecret, blob).ok());
    EXPECT_GT(state->vault.last_activity.unguarded(), long_ago);
}

}  // namespace
}  // namespace orvane::vault
