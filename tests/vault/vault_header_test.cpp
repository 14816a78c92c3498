/*
 * Tests for the password-wrapped data key and its stored header. They cover the associated data
 * that binds the header's label, version and KDF parameters; unwrapping with the right and wrong
 * passwords; how each edited field fails; and the refusal of costs above the bounds before any
 * derivation. They also cover key-length checks, the single stored row and parsing of the array
 * form. `wrapped_header` builds every header around one fixed 32-byte key with fast parameters, so
 * each test derives in about a millisecond.
 */
#include "vault/vault_header.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/state.hpp"
#include "support/test_db.hpp"
#include "vault/base64.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

using fixture::fast_kdf_params;
using fixture::query_texts;
using fixture::to_hex;

// A fixed 32-byte data key, so an unwrapped result can be compared byte for byte with what was
// wrapped.
const std::array<std::uint8_t, 32> kDataKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                               12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                               23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// When wrapping fails, this records a test failure and still returns a header with an empty blob,
// so the calling test goes on and fails at its own checks.
VaultHeader wrapped_header(const KdfParams& params, std::string_view password) {
    auto wrapped = wrap_data_key(kDataKey, params, as_bytes(password));
    EXPECT_TRUE(wrapped.ok()) << wrapped.error().text();
    return VaultHeader{1, params, wrapped.ok() ? wrapped.value() : EncryptedBlob{},
                       "2026-12-14T20:03:26.5+00:00", "2026-12-14T20:03:26.5+00:00"};
}

TEST(VaultHeader, AssociatedDataBindsLabelVersionAndParameters) {
    // The whole text is compared, member order included: the edit test below shows that a header
    // whose parameters differ from those used at wrapping no longer unwraps.
    EXPECT_EQ(vault_header_associated_data(fast_kdf_params()),
              R"({"purpose":"orvane:vault-header:v1","version":1,"kdf":{"algorithm":"argon2id",)"
              R"("m_cost_kib":64,"t_cost":1,"p_cost":2,"salt":"AAECAwQFBgcICQoLDA0ODw=="}})");
}

TEST(VaultHeader, UnwrapsWithTheRightPasswordOnly) {
    const VaultHeader header = wrapped_header(fast_kdf_params(), "right password");
    // A 32-byte key wraps to 48 bytes of ciphertext, 16 bytes more than the key itself.
    EXPECT_EQ(base64_decode(header.wrapped_key.ct)->size(), 48u);
    auto key = unwrap_data_key(header, as_bytes("right password"));
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(to_hex(*key), to_hex(kDataKey.data(), kDataKey.size()));

    auto wrong = unwrap_data_key(header, as_bytes("wrong password"));
    ASSERT_FALSE(wrong.ok());
    // A wrong password is its own error, not a crypto error, so the interface can tell the user to
    // retry.
    EXPECT_EQ(wrong.error(), AppError::invalid_password());
}

// Any edit of the stored header makes the right password fail as a wrong one, except where a
// check before the unwrap speaks first.
TEST(VaultHeader, EditedHeadersFailInTheirOrder) {
    const VaultHeader good = wrapped_header(fast_kdf_params(), "pw");
    struct Case {
        std::string name;
        void (*edit)(VaultHeader&);
        AppError expected;
    };
    // Parameter edits change the derived key or the associated data, so they fail like a wrong
    // password. Only checks made before the unwrap (version, algorithm name, salt encoding) give a
    // crypto error instead. The algorithm name is compared case for case, and a nonce with an
    // extra "=" still fails as a wrong password.
    const Case cases[] = {
        {"version 2, before any derivation",
         [](VaultHeader& h) {
             // Both the version and the algorithm are wrong here, yet the version is reported, so
             // the version check runs first.
             h.version = 2;
             h.kdf.algorithm = "scrypt";
         },
         AppError::crypto("vault format version 2 is not supported by this build")},
        {"algorithm in upper case", [](VaultHeader& h) { h.kdf.algorithm = "ARGON2ID"; },
         AppError::crypto("unsupported key derivation algorithm 'ARGON2ID'")},
        {"memory cost", [](VaultHeader& h) { h.kdf.m_cost_kib = 65; },
         AppError::invalid_password()},
        {"time cost", [](VaultHeader& h) { h.kdf.t_cost = 2; }, AppError::invalid_password()},
        {"lanes", [](VaultHeader& h) { h.kdf.p_cost = 1; }, AppError::invalid_password()},
        {"salt", [](VaultHeader& h) { h.kdf.salt = "AAECAwQFBgcICQoLDA0OEA=="; },
         AppError::invalid_password()},
        {"salt unpadded", [](VaultHeader& h) { h.kdf.salt = "AAECAwQFBgcICQoLDA0ODw"; },
         AppError::crypto("invalid KDF salt encoding")},
        {"wrapped key version", [](VaultHeader& h) { h.wrapped_key.v = 2; },
         AppError::invalid_password()},
        {"wrapped key nonce encoding", [](VaultHeader& h) { h.wrapped_key.nonce += "="; },
         AppError::invalid_password()},
        {"wrapped key swapped ct", [](VaultHeader& h) { h.wrapped_key.ct = h.wrapped_key.nonce; },
         AppError::invalid_password()},
    };
    // Each case edits a fresh copy of the good header, so edits never add up across cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VaultHeader header = good;
        c.edit(header);
        auto key = unwrap_data_key(header, as_bytes("pw"));
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error(), c.expected) << key.error().text();
    }
}

// Costs are read from disk: costs no build of this program writes read as an edited header,
// refused before a derivation that could take years or terabytes. Each unwrap runs on a thread
// of its own, so a derivation that does start fails the test instead of holding it.
TEST(VaultHeader, CostsAboveTheBoundsAreRefusedBeforeDeriving) {
    const VaultHeader good = wrapped_header(fast_kdf_params(), "pw");
    struct Case {
        const char* name;
        void (*edit)(KdfParams&);
    };
    // The cases cover the largest 32-bit value and one step past each bound, for passes, memory
    // and lanes.
    const Case cases[] = {
        {"most passes", [](KdfParams& k) { k.t_cost = 4294967295u; }},
        {"one pass too many", [](KdfParams& k) { k.t_cost = kMaxPasses + 1; }},
        {"most memory", [](KdfParams& k) { k.m_cost_kib = 4294967295u; }},
        {"a KiB too much memory", [](KdfParams& k) { k.m_cost_kib = kMaxMemoryKib + 1; }},
        {"one lane too many",
         [](KdfParams& k) {
             // Memory is raised to 8 KiB per lane, the Argon2 minimum for that lane count, so only
             // the lane count is out of bounds.
             k.p_cost = kMaxLanes + 1;
             k.m_cost_kib = 8 * k.p_cost;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VaultHeader header = good;
        c.edit(header.kdf);
        // The promise is shared with the detached thread, so the thread can still store its answer
        // after the wait has given up. A derivation that did start then keeps running in the
        // background while the test moves on.
        auto answer = std::make_shared<std::promise<Result<SecretBytes>>>();
        auto done = answer->get_future();
        std::thread([answer, header] {
            answer->set_value(unwrap_data_key(header, as_bytes("pw")));
        }).detach();
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the derivation started";
            continue;
        }
        auto key = done.get();
        ASSERT_FALSE(key.ok());
        // A cost above the bounds is reported as a wrong password, like any other edited header.
        EXPECT_EQ(key.error(), AppError::invalid_password()) << key.error().text();
    }

    // The bounds themselves are allowed (judged by the derivation, here a wrong password).
    VaultHeader at_bounds = good;
    // One pass, the most lanes and the least memory those lanes allow: the derivation runs,
    // produces a different key than the one used at wrapping, and so fails as a wrong password.
    at_bounds.kdf.t_cost = 1;
    at_bounds.kdf.p_cost = kMaxLanes;
    at_bounds.kdf.m_cost_kib = 8 * kMaxLanes;
    auto key = unwrap_data_key(at_bounds, as_bytes("pw"));
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(key.error(), AppError::invalid_password());
}

TEST(VaultHeader, KeyOfTheWrongLengthIsNotAPasswordProblem) {
    const KdfParams params = fast_kdf_params();
    // The key-encryption key is derived directly, and keys of 31 and 33 bytes are sealed under the
    // header's own associated data. Decryption therefore succeeds, and only the length check can
    // fail.
    auto kek = derive_key(params, as_bytes("pw"));
    ASSERT_TRUE(kek.ok());
    for (std::size_t size : {31u, 33u}) {
        const std::vector<std::uint8_t> key(size, 7);
        auto blob = seal_blob(KeyView(kek->data(), 32), key, vault_header_associated_data(params));
        ASSERT_TRUE(blob.ok());
        const VaultHeader header{1, params, blob.value(), "t", "t"};
        auto unwrapped = unwrap_data_key(header, as_bytes("pw"));
        ASSERT_FALSE(unwrapped.ok());
        // A key of the wrong length is a crypto error, not invalid_password, so a damaged vault is
        // not mistaken for a mistyped password.
        EXPECT_EQ(unwrapped.error(), AppError::crypto("invalid key length"));
    }
}

TEST(VaultHeader, RowIsSavedLoadedAndReplaced) {
    auto state = orvane::testing::memory_state();
    store::Connection& conn = state->db.unguarded();
    // With no row yet, the load succeeds and holds an empty optional.
    auto none = load_vault_header(conn);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none->has_value());

    VaultHeader first = wrapped_header(fast_kdf_params(), "pw");
    ASSERT_TRUE(save_vault_header(conn, first).ok());
    VaultHeader second = first;
    second.updated_at = "2026-12-15T08:00:00+00:00";
    // A second save replaces the row instead of adding one, as the single row with id 1 below
    // shows.
    ASSERT_TRUE(save_vault_header(conn, second).ok());

    const auto rows = query_texts(*state, "SELECT id, header FROM vault_header");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], "1");
    // The column holds the object form with its members in this order; the kdf and wrapped-key
    // parts come from the same serializers the header uses elsewhere.
    EXPECT_EQ(rows[0][1], R"({"version":1,"kdf":)" + json::write(serialize_kdf_params(second.kdf)) +
                              R"(,"wrapped_key":)" + write_encrypted_blob(second.wrapped_key) +
                              R"(,"created_at":"2026-12-14T20:03:26.5+00:00",)"
                              R"("updated_at":"2026-12-15T08:00:00+00:00"})");
    // Loading goes through the state here and through the bare connection above; both forms are
    // tested.
    auto loaded = load_vault_header(*state);
    ASSERT_TRUE(loaded.ok() && loaded->has_value());
    EXPECT_EQ(**loaded, second);

    // Text appended after the JSON makes the load an Internal serialization error, not an empty
    // result.
    ASSERT_TRUE(conn.exec("UPDATE vault_header SET header = header || ' x'").ok());
    auto trailing = load_vault_header(conn);
    ASSERT_FALSE(trailing.ok());
    EXPECT_EQ(trailing.error().kind(), ErrorKind::Internal);
    EXPECT_EQ(trailing.error().text().rfind("serialization error: ", 0), 0u);

    // Once the database lock is poisoned, loading through the state reports db_lock_poisoned
    // instead of touching the connection.
    state->db.poison_for_test();
    auto poisoned = load_vault_header(*state);
    ASSERT_FALSE(poisoned.ok());
    EXPECT_EQ(poisoned.error(), AppError::db_lock_poisoned());
}

TEST(VaultHeader, ReadsTheArrayForm) {
    const VaultHeader header = wrapped_header(fast_kdf_params(), "pw");
    // The array form lists version, kdf object, wrapped key as [v, nonce, ct], then both time
    // stamps, and must parse to the same header.
    const std::string array = "[1," + json::write(serialize_kdf_params(header.kdf)) + ",[1,\"" +
                              header.wrapped_key.nonce + "\",\"" + header.wrapped_key.ct +
                              "\"],\"" + header.created_at + "\",\"" + header.updated_at + "\"]";
    auto parsed = parse_vault_header(array);
    ASSERT_TRUE(parsed.ok()) << parsed.error().describe();
    EXPECT_EQ(parsed.value(), header);
}

}  // namespace
}  // namespace orvane::vault
