#include "vault/base64.hpp"
#include "vault/encrypted_blob.hpp"

#include <gtest/gtest.h>

#include "vault_test_support.hpp"

namespace orvane::vault {
namespace {

using fixture::text_of;

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    struct Case {
        std::string_view plain;
        std::string_view encoded;
    };
    // RFC 4648 section 10.
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(as_bytes(c.plain)), c.encoded) << c.plain;
        auto decoded = base64_decode(c.encoded);
        ASSERT_TRUE(decoded.has_value()) << c.encoded;
        EXPECT_EQ(text_of(*decoded), c.plain);
    }
    const std::uint8_t high[] = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(base64_encode(high), "+/+/");
}

TEST(Base64, RejectsEveryNonCanonicalForm) {
    const std::string_view rejected[] = {
        "Zg",        // padding missing
        "Zg=",       // padding short
        "Zg===",     // padding long
        "Zm8",       // padding missing (one)
        "Zh==",      // unused low bits set ("Zg==" is the canonical form)
        "Zm9=",      // unused low bits set ("Zm8=" is the canonical form)
        "Zm9v\n",    // line break
        "Zm9 v",     // blank inside
        " Zm9v",     // leading blank
        "Zm9v ",     // trailing blank
        "-_-_",      // URL-safe alphabet
        "Zg==Zg==",  // data after the padding
        "Z===",      // one character cannot carry a byte
        "====",      // padding only
        "=Zm9",      // padding first
        "Zm9v\r\n",  // CRLF
        "Zm9v\t",    // tab
    };
    for (auto text : rejected) EXPECT_FALSE(base64_decode(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(base64_decode(std::string_view("Zm9v\0", 5)).has_value());
}

}  // namespace
}  // namespace orvane::vault
