#include "base/text.hpp"

#include <gtest/gtest.h>

namespace orvane::text {
namespace {

TEST(Text, WhiteSpaceIsTheUnicodeProperty) {
    for (char32_t cp : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', char32_t{0x85}, char32_t{0xA0},
                        char32_t{0x1680}, char32_t{0x2000}, char32_t{0x200A}, char32_t{0x2028},
                        char32_t{0x2029}, char32_t{0x202F}, char32_t{0x205F}, char32_t{0x3000}})
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    // Zero-width space, byte-order mark and Mongolian vowel separator are not white space.
    for (char32_t cp :
         {U'a', U'0', char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x180E}, char32_t{0x1F}})
        EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(Text, TrimsWhiteSpaceCodePoints) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"", ""},
        {"  a b  ", "a b"},
        {"\t\r\n x \n", "x"},
        {"\xc2\xa0"
         "name"
         "\xe3\x80\x80",
         "name"},  // no-break and ideographic space
        {"\xe2\x80\xa8"
         "x"
         "\xc2\x85",
         "x"},  // line separator, next line
        {"\xe2\x80\x8b"
         "x"
         "\xe2\x80\x8b",
         "\xe2\x80\x8b"
         "x"
         "\xe2\x80\x8b"},      // zero width
        {" \xff ", "\xff"},    // invalid bytes stay
        {"\xa0 x", "\xa0 x"},  // a lone continuation byte
        {"x \xc2", "x \xc2"},  // a truncated sequence
        {" \xc3\xa9 ", "\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\xe3\x80\x80\n"));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(Text, CountsCodePoints) {
    EXPECT_EQ(code_point_count(""), 0u);
    EXPECT_EQ(code_point_count("abc"), 3u);
    EXPECT_EQ(code_point_count("h\xc3\xa9llo"), 5u);
    EXPECT_EQ(code_point_count("\xf0\x9f\x98\x80\xe2\x82\xac"), 2u);
}

TEST(Text, ValidatesAndRepairsUtf8) {
    struct Case {
        std::string_view bytes;
        bool valid;
        std::string_view lossy;
    };
    const std::string_view r = "\xef\xbf\xbd";
    const std::string rr = std::string(r) + std::string(r);
    const std::string rrr = rr + std::string(r);
    const std::string rrrr = rrr + std::string(r);
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xef\xbf\xbf\xf4\x8f\xbf\xbf", true, "\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
        {"a\xff"
         "b",
         false,
         "a\xef\xbf\xbd"
         "b"},
        {"\xc0\x80", false, rr},                                        // overlong
        {"\xed\xa0\x80", false, rrr},                                   // surrogate
        {"\xf4\x90\x80\x80", false, rrrr},                              // beyond U+10FFFF
        {"Hello \xf0\x90\x80World", false, "Hello \xef\xbf\xbdWorld"},  // one maximal subpart
        {"\xe2\x82", false, r},                                         // truncated at the end
        {"\xe2\x82x", false, "\xef\xbf\xbdx"},
        {"\xf0\x9f\x98", false, r},
        {"\x80\x80", false, rr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(to_utf8_lossy(c.bytes), c.lossy) << c.bytes;
    }
}

// The two readings agree on well-formed text and part on overlong forms, surrogates and values
// past U+10FFFF, which only the bit-pattern reading takes as a code point.
TEST(Text, DecodesOneSequenceByEitherRule) {
    struct Case {
        const char* bytes;
        std::size_t well_formed;
        std::size_t bit_pattern;
        char32_t cp;  // as the bit-pattern reading spells it
    };
    const Case cases[] = {
        {"a", 1, 1, U'a'},
        {"\xc3\xa9", 2, 2, 0xE9},
        {"\xe2\x82\xac", 3, 3, 0x20AC},
        {"\xf0\x9f\x98\x80", 4, 4, 0x1F600},
        {"\xc0\x80", 0, 2, 0x0},         // overlong NUL
        {"\xe0\x80\x9f", 0, 3, 0x1F},    // overlong control
        {"\xed\xa0\x80", 0, 3, 0xD800},  // surrogate
        {"\xf4\x90\x80\x80", 0, 4, 0x110000},
        {"\xf7\xbf\xbf\xbf", 0, 4, 0x1FFFFF},
        {"\xe2\x82", 0, 0, 0},  // cut short
        {"\x80", 0, 0, 0},
        {"\xf8\x80\x80\x80", 0, 0, 0},
    };
    for (const auto& c : cases) {
        char32_t cp = 0;
        EXPECT_EQ(decode_utf8(c.bytes, cp), c.well_formed) << c.bytes;
        if (c.well_formed != 0) {
            EXPECT_EQ(cp, c.cp) << c.bytes;
        }
        EXPECT_EQ(decode_utf8(c.bytes, cp, Utf8Rule::BitPattern), c.bit_pattern) << c.bytes;
        if (c.bit_pattern != 0) {
            EXPECT_EQ(cp, c.cp) << c.bytes;
        }
    }
}

}  // namespace
}  // namespace orvane::text
