#pragma once
// Unicode text helpers: White_Space trimming, code-point counting, UTF-8 validation.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::text {

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t cp);
// Removes leading and trailing White_Space code points. Invalid UTF-8 is left as it is.
std::string_view trim(std::string_view s);
// True when the text is empty or White_Space only.
bool is_blank(std::string_view s);
// Number of code points (the text is assumed to be valid UTF-8).
std::size_t code_point_count(std::string_view s);
bool is_valid_utf8(std::string_view s);

// Which byte sequences a UTF-8 reading takes as one code point.
enum class Utf8Rule {
    // The well-formed byte table: no overlong forms, surrogates or values past U+10FFFF.
    WellFormed,
    // Any lead byte with its continuation bytes, read by bit pattern alone. Checks that look
    // for a kind of character keep finding it however it was spelled.
    BitPattern,
};
// Length of the sequence at the start of `s` that `rule` takes as one code point, and that code
// point; 0 when the bytes there are invalid or cut short, and the caller decides what that means.
std::size_t decode_utf8(std::string_view s, char32_t& cp, Utf8Rule rule = Utf8Rule::WellFormed);
// The value of a hexadecimal digit, or -1.
int hex_digit_value(char c);
// A whole decimal integer (optional sign), nothing before or after it.
std::optional<std::int64_t> parse_int64(std::string_view s);
// Replaces invalid sequences with U+FFFD, as a lossy UTF-8 decoder does.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace orvane::text
