/*
 * Checks Argon2id key derivation against published vectors, its default parameters, its
 * sensitivity to every input, the order and wording of its parameter errors, and the two JSON
 * forms its parameters are read from. compute_argon2id takes raw password, salt, secret and
 * associated data. derive_key takes a KdfParams whose salt is base64 text and yields 32 bytes.
 * fast_kdf_params supplies small costs (64 KiB, 1 pass, 2 lanes) so most cases run quickly.
 */
#include "vault/kdf.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "vault/base64.hpp"
#include "vault/encrypted_blob.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

using fixture::fast_kdf_params;
using fixture::from_hex;
using fixture::to_hex;

// RFC 9106 section 5.3: Argon2id with a secret and associated data.
TEST(Kdf, ComputesTheRfc9106Argon2idVector) {
    // Each input is a run of a single byte value at the length the vector fixes. The expected tag
    // is 32 bytes, so that is the output length compute_argon2id gives here.
    const std::vector<std::uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03),
        ad(12, 0x04);
    auto tag = compute_argon2id({.password = password,
                                 .salt = salt,
                                 .secret = secret,
                                 .associated_data = ad,
                                 .m_cost_kib = 32,
                                 .t_cost = 3,
                                 .lanes = 4});
    ASSERT_TRUE(tag.ok()) << tag.error().text();
    EXPECT_EQ(to_hex(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

// The reference implementation's own Argon2id test (password "password", salt "somesalt",
// 64 MiB, 2 passes, 1 lane), through derive_key: no secret, no associated data.
TEST(Kdf, DerivesTheReferenceImplementationVector) {
    KdfParams params;
    params.m_cost_kib = 65536;
    params.t_cost = 2;
    params.p_cost = 1;
    // derive_key reads the salt as base64, so the raw text is encoded first. "somesalt" is 8
    // bytes, one more than the 7 that the parameter checks reject.
    params.salt = base64_encode(as_bytes("somesalt"));
    auto key = derive_key(params, as_bytes("password"));
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(to_hex(*key), "09316115d5cf24ed5a15a31a3ba326e5cf32edc24702987c02b6566f61913cf7");
}

TEST(Kdf, NewParametersUseTheStandardCostsAndAFreshSalt) {
    auto first = new_kdf_params();
    auto second = new_kdf_params();
    ASSERT_TRUE(first.ok() && second.ok());
    // The written form puts the algorithm and the three costs before the salt. The defaults are
    // 65536 KiB (64 MiB), 3 passes and 4 lanes.
    EXPECT_EQ(json::write(serialize_kdf_params(*first)),
              R"({"algorithm":"argon2id","m_cost_kib":65536,"t_cost":3,"p_cost":4,"salt":")" +
                  first->salt + R"("})");
    // 16 random bytes make 6 base64 groups, which is 24 characters with padding. Two calls must
    // draw different salts.
    EXPECT_EQ(first->salt.size(), 24u);
    EXPECT_EQ(base64_decode(first->salt)->size(), 16u);
    EXPECT_NE(first->salt, second->salt);
    // The standard parameters derive (64 MiB, 3 passes, 4 lanes).
    auto key = derive_key(*first, as_bytes("correct horse battery staple"));
    ASSERT_TRUE(key.ok()) << key.error().text();
    EXPECT_EQ(key->size(), 32u);
}

TEST(Kdf, SameInputsSameKeyAndEveryInputMatters) {
    const KdfParams base = fast_kdf_params();
    auto key = derive_key(base, as_bytes("pw"));
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(to_hex(*key), to_hex(*derive_key(base, as_bytes("pw"))));
    // Copies base, applies one change and derives again with the same password, so each comparison
    // isolates a single parameter.
    auto with = [&](auto change) {
        KdfParams p = base;
        change(p);
        return to_hex(*derive_key(p, as_bytes("pw")));
    };
    // Each change keeps the parameters valid. With 2 lanes the memory must be at least 16 KiB, so
    // 72 passes, and with 1 lane, 64 KiB is well above the 8 KiB floor.
    EXPECT_NE(to_hex(*key), with([](KdfParams& p) { p.m_cost_kib = 72; }));
    EXPECT_NE(to_hex(*key), with([](KdfParams& p) { p.t_cost = 2; }));
    EXPECT_NE(to_hex(*key), with([](KdfParams& p) { p.p_cost = 1; }));
    EXPECT_NE(to_hex(*key), with([](KdfParams& p) { p.salt = "AAECAwQFBgcICQoLDA0OEA=="; }));
    // Changing the case of one letter in the password changes the key.
    EXPECT_NE(to_hex(*key), to_hex(*derive_key(base, as_bytes("pW"))));
}

TEST(Kdf, ParameterChecksComeInOrderWithTheirTexts) {
    struct Case {
        std::string name;
        KdfParams params;
        std::string message;
    };
    // Builds KdfParams in field order (algorithm, memory in KiB, passes, lanes, salt). The default
    // salt is a valid 16-byte value, so each case trips only the check it names.
    auto params = [](std::string algorithm, std::uint32_t m, std::uint32_t t, std::uint32_t p,
                     std::string salt = "AAECAwQFBgcICQoLDA0ODw==") {
        return KdfParams{std::move(algorithm), m, t, p, std::move(salt)};
    };
    const std::string invalid = "invalid Argon2 parameters: ";
    // The cases trace the order of the checks. The algorithm must be exactly "argon2id" and is
    // checked before costs or salt. Memory must be at least 8 KiB, then lanes must be at least 1
    // (2^24 is refused), then memory must be at least 8 KiB per lane (16 KiB with 4 lanes fails),
    // then passes must be at least 1. Salt decoding is checked after all costs, which is why the
    // cases with an "!" salt report cost errors. Salt length is checked last: 7 bytes or an empty
    // salt is too short.
    const Case cases[] = {
        {"upper case", params("ARGON2ID", 64, 1, 1),
         "unsupported key derivation algorithm 'ARGON2ID'"},
        {"argon2i before bad costs", params("argon2i", 0, 0, 0, "!"),
         "unsupported key derivation algorithm 'argon2i'"},
        {"empty algorithm", params("", 64, 1, 1), "unsupported key derivation algorithm ''"},
        {"memory under 8", params("argon2id", 7, 0, 0), invalid + "memory cost is too small"},
        {"no lanes", params("argon2id", 8, 0, 0), invalid + "not enough threads"},
        {"2^24 lanes", params("argon2id", 8, 0, 1u << 24), invalid + "too many threads"},
        {"memory under 8 per lane", params("argon2id", 16, 1, 4),
         invalid + "memory cost is too small"},
        {"no passes", params("argon2id", 32, 0, 4, "!"), invalid + "time cost is too small"},
        {"salt unpadded", params("argon2id", 32, 1, 4, "AAECAwQFBgcICQoLDA0ODw"),
         "invalid KDF salt encoding"},
        {"salt of 7 bytes", params("argon2id", 32, 1, 4, "AAECAwQFBg=="),
         "key derivation failed: salt is too short"},
        {"empty salt", params("argon2id", 32, 1, 4, ""),
         "key derivation failed: salt is too short"},
    };
    // Every failure carries ErrorKind::Crypto, the salt encoding error included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = derive_key(c.params, as_bytes("password"));
        ASSERT_FALSE(key.ok());
        EXPECT_EQ(key.error().kind(), ErrorKind::Crypto);
        EXPECT_EQ(key.error().text(), c.message);
    }
    // The smallest valid costs and a salt longer than 16 bytes derive.
    EXPECT_TRUE(derive_key(params("argon2id", 8, 1, 1, "AAECAwQFBgcICQoLDA0ODxAREhM="),
                           as_bytes("password"))
                    .ok());
}

// Parameters are read either from an object by key name, in any key order and with unknown keys
// such as x ignored, or from a positional array in field order. Both forms must equal
// fast_kdf_params.
TEST(Kdf, ReadsObjectAndArrayForms) {
    const KdfParams expected = fast_kdf_params();
    const std::string object =
        R"({"salt":"AAECAwQFBgcICQoLDA0ODw==","p_cost":2,"t_cost":1,"m_cost_kib":64,"x":null,"algorithm":"argon2id"})";
    const std::string array = R"(["argon2id",64,1,2,"AAECAwQFBgcICQoLDA0ODw=="])";
    for (const auto& text : {object, array}) {
        KdfParams read_back;
        auto error = json::read_text(text, read_back);
        ASSERT_FALSE(error.has_value()) << error->describe();
        EXPECT_EQ(read_back, expected);
    }
    // Without a salt, both forms fail: read_text returns an error instead of an empty optional.
    KdfParams out;
    EXPECT_TRUE(
        json::read_text(R"({"algorithm":"argon2id","m_cost_kib":64,"t_cost":1,"p_cost":2})", out)
            .has_value());
    EXPECT_TRUE(json::read_text(R"(["argon2id",64,1,2])", out).has_value());
}

}  // namespace
}  // namespace orvane::vault
