/*
 * Checks how open_blob and seal_blob use AES-GCM on records that hold a version, a base64 nonce
 * and a base64 ciphertext with its tag appended, bound to an associated-data string. A known
 * AES-256-GCM vector pins the cipher. Seal and open round trips show that nonces are fresh and the
 * tag adds 16 bytes. Every change to nonce, ciphertext, key or associated data gives one crypto
 * error. Cases spoiled in two fields fix the order of open's checks. The JSON tests show which
 * object and array forms parse to the same record.
 */
#include "vault/encrypted_blob.hpp"

#include <gtest/gtest.h>

#include <array>

#include "vault/base64.hpp"
#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

using fixture::from_hex;
using fixture::text_of;
using fixture::to_hex;

// Every failed authentication gives this one message, so the error never tells which byte or input
// differed.
constexpr std::string_view kAuthFailed = "authentication failed: wrong key or tampered data";

// Every byte is set to fill, so key_of(9) and key_of(10) are two different valid 256-bit keys.
std::array<std::uint8_t, 32> key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> key{};
    key.fill(fill);
    return key;
}

std::string b64(const std::vector<std::uint8_t>& bytes) {
    return base64_encode(bytes);
}
// Turns a sealed field back into raw bytes so the tests can count or flip them.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    auto decoded = base64_decode(text);
    EXPECT_TRUE(decoded.has_value()) << text;
    return {decoded->data(), decoded->data() + decoded->size()};
}

// The ASSERT returns only from this helper, so the calling test keeps going after a mismatch and
// checks the later cases too.
void expect_crypto(const Result<SecretBytes>& opened, std::string_view message) {
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().kind(), ErrorKind::Crypto);
    EXPECT_EQ(opened.error().text(), message);
}

// Test case 16 of the published GCM test vectors (NIST SP 800-38D validation): AES-256, 96-bit IV,
// 60-byte plaintext, 20 bytes of associated data.
TEST(EncryptedBlob, OpensTheGcmSpecificationVector) {
    const auto key = from_hex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    const auto ad = from_hex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
    const std::string plain_hex =
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
        "49a6b525b16aedf5aa0de657ba637b39";
    // The ct field holds the 60 ciphertext bytes followed by the 16-byte tag, as one base64
    // string.
    const EncryptedBlob blob{
        1, b64(from_hex("cafebabefacedbaddecaf888")),
        b64(from_hex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e4859"
                     "0dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
                     "76fc6ece0f4e1768cddf8853bb2d551b"))};
    // The associated data is passed as a string holding the raw bytes.
    const std::string ad_text(ad.begin(), ad.end());
    auto opened = open_blob(KeyView(key.data(), 32), blob, ad_text);
    ASSERT_TRUE(opened.ok()) << opened.error().text();
    EXPECT_EQ(to_hex(*opened), plain_hex);

    // Dropping the first byte of the associated data must fail the tag check.
    auto other_ad = open_blob(KeyView(key.data(), 32), blob, ad_text.substr(1));
    expect_crypto(other_ad, kAuthFailed);
}

TEST(EncryptedBlob, SealsAndOpensWithFreshNonces) {
    const auto key = key_of(7);
    const std::string_view plain = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    auto first = seal_blob(key, as_bytes(plain), "ad");
    auto second = seal_blob(key, as_bytes(plain), "ad");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->v, 1u);
    // 16 base64 characters carry 12 bytes, a 96-bit nonce.
    EXPECT_EQ(first->nonce.size(), 16u);
    // The ciphertext is as long as the plaintext plus the 16-byte tag, e.g. 40 + 16 = 56 bytes.
    EXPECT_EQ(bytes_of(first->ct).size(), plain.size() + 16);
    // The same key, plaintext and associated data give different nonces and ciphertexts, so the
    // nonce is not derived from the input.
    EXPECT_NE(first->nonce, second->nonce);
    EXPECT_NE(first->ct, second->ct);
    auto opened = open_blob(key, *first, "ad");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(text_of(*opened), plain);
}

TEST(EncryptedBlob, EmptyPlaintextSealsToATagOnly) {
    const auto key = key_of(1);
    auto sealed = seal_blob(key, {}, "ad");
    ASSERT_TRUE(sealed.ok());
    // 24 characters are the padded base64 of 16 bytes: the tag alone.
    EXPECT_EQ(sealed->ct.size(), 24u);
    auto opened = open_blob(key, *sealed, "ad");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->size(), 0u);
}

// Every byte of nonce, ciphertext and tag is flipped in turn; none may open, and none may say
// anything more than that the blob does not authenticate.
TEST(EncryptedBlob, AnyFlippedByteFailsAuthentication) {
    const auto key = key_of(9);
    auto sealed = seal_blob(key, as_bytes("secret material"), "ad");
    ASSERT_TRUE(sealed.ok());
    const auto nonce = bytes_of(sealed->nonce);
    const auto ct = bytes_of(sealed->ct);
    // Flipping the low bit of each nonce byte must fail.
    for (std::size_t i = 0; i < nonce.size(); ++i) {
        auto changed = nonce;
        changed[i] ^= 0x01;
        EncryptedBlob blob = *sealed;
        blob.nonce = b64(changed);
        expect_crypto(open_blob(key, blob, "ad"), kAuthFailed);
    }
    // Then the high bit of each ciphertext and tag byte.
    for (std::size_t i = 0; i < ct.size(); ++i) {  // ciphertext, then the 16 tag bytes
        auto changed = ct;
        changed[i] ^= 0x80;
        EncryptedBlob blob = *sealed;
        blob.ct = b64(changed);
        expect_crypto(open_blob(key, blob, "ad"), kAuthFailed);
    }
    // A ciphertext one byte short, with the tag cut, must also fail to authenticate.
    auto truncated = ct;
    truncated.pop_back();
    EncryptedBlob blob = *sealed;
    blob.ct = b64(truncated);
    expect_crypto(open_blob(key, blob, "ad"), kAuthFailed);
    // A wrong key, changed associated data and empty associated data all fail the same way.
    expect_crypto(open_blob(key_of(10), *sealed, "ad"), kAuthFailed);
    expect_crypto(open_blob(key, *sealed, "ae"), kAuthFailed);
    expect_crypto(open_blob(key, *sealed, ""), kAuthFailed);
}

TEST(EncryptedBlob, OpenChecksComeInOrder) {
    const auto key = key_of(3);
    auto sealed = seal_blob(key, as_bytes("x"), "ad");
    ASSERT_TRUE(sealed.ok());
    // 11 bytes encode to 16 characters ending in one '=', and 13 bytes encode to 20 characters
    // ending in "==".
    const std::string nonce11 = b64(std::vector<std::uint8_t>(11, 1));
    const std::string nonce13 = b64(std::vector<std::uint8_t>(13, 1));
    const std::string unpadded_nonce11 = nonce11.substr(0, nonce11.find('='));
    struct Case {
        std::string name;
        std::uint32_t v;
        std::string nonce;
        std::string ct;
        std::string message;
    };
    // Where a case spoils a later field too, its expected message shows which check runs first:
    // version, then nonce encoding, nonce length and ciphertext encoding. A ciphertext shorter
    // than a tag, or an empty one, fails as authentication rather than as a length error.
    const Case cases[] = {
        {"version 2 before a bad nonce", 2, "!!", "!!", "unsupported encrypted blob version 2"},
        {"version 0", 0, sealed->nonce, sealed->ct, "unsupported encrypted blob version 0"},
        {"nonce before ct", 1, "AAAA AAAA", "!!", "invalid nonce encoding"},
        {"nonce without padding", 1, unpadded_nonce11, sealed->ct, "invalid nonce encoding"},
        {"nonce url-safe", 1, "____________AAAA", sealed->ct, "invalid nonce encoding"},
        {"nonce 11 bytes", 1, nonce11, "!!", "invalid nonce length"},
        {"nonce 13 bytes", 1, nonce13, sealed->ct, "invalid nonce length"},
        {"ct with a line break", 1, sealed->nonce, sealed->ct + "\n",
         "invalid ciphertext encoding"},
        {"ct unpadded", 1, sealed->nonce, "AAAAAAAAAAAAAAAAAAAAAA", "invalid ciphertext encoding"},
        {"ct of 15 bytes", 1, sealed->nonce, b64(std::vector<std::uint8_t>(15, 0)),
         std::string(kAuthFailed)},
        {"ct empty", 1, sealed->nonce, "", std::string(kAuthFailed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_crypto(open_blob(key, EncryptedBlob{c.v, c.nonce, c.ct}, "ad"), c.message);
    }
}

TEST(EncryptedBlob, JsonFormsReadAsTheSameRecord) {
    // 16 characters are 12 zero bytes for the nonce; the ct string is 16 zero bytes.
    const EncryptedBlob blob{1, "AAAAAAAAAAAAAAAA", "AAAAAAAAAAAAAAAAAAAAAA=="};
    const std::string compact =
        R"({"v":1,"nonce":"AAAAAAAAAAAAAAAA","ct":"AAAAAAAAAAAAAAAAAAAAAA=="})";
    // Writing gives the compact object with keys in the order v, nonce, ct.
    EXPECT_EQ(write_encrypted_blob(blob), compact);
    // Keys may come in any order and unknown members are ignored; the array form [v, nonce, ct]
    // and trailing whitespace are accepted as well.
    const std::string accepted[] = {
        compact,
        R"({"ct":"AAAAAAAAAAAAAAAAAAAAAA==","extra":[1,2],"nonce":"AAAAAAAAAAAAAAAA","v":1})",
        R"([1,"AAAAAAAAAAAAAAAA","AAAAAAAAAAAAAAAAAAAAAA=="])",
        compact + " \n\t",
    };
    for (const auto& text : accepted) {
        auto parsed = parse_encrypted_blob(text);
        ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error().describe();
        EXPECT_EQ(parsed.value(), blob);
    }
    // Refused: trailing text, a missing field, a duplicate key, a negative or string version, and
    // a two-element array.
    const std::string refused[] = {
        compact + "x",
        R"({"v":1,"nonce":"AAAAAAAAAAAAAAAA"})",
        R"({"v":1,"v":1,"nonce":"AAAAAAAAAAAAAAAA","ct":""})",
        R"({"v":-1,"nonce":"AAAAAAAAAAAAAAAA","ct":""})",
        R"({"v":"1","nonce":"AAAAAAAAAAAAAAAA","ct":""})",
        R"([1,"AAAAAAAAAAAAAAAA"])",
    };
    for (const auto& text : refused) EXPECT_FALSE(parse_encrypted_blob(text).ok()) << text;
    // A missing field is reported by name.
    EXPECT_EQ(parse_encrypted_blob(R"({"v":1,"nonce":"A"})").error().message, "missing field `ct`");
}

}  // namespace
}  // namespace orvane::vault
