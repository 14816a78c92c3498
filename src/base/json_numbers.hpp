#pragma once
// The number and text forms that the JSON parser, writers and readers share: how the writer
// spells a double, how messages spell numbers and strings, and UTF-8 sequence lengths.

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::json::detail {

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The writer's number form: integral values keep ".0", exponents beyond the plain range are
// written as "1e20" or "1.5e-7"; a value that is not finite is written as null.
void write_double(std::string& out, double d);

// A floating-point number as messages show it: plain decimal notation, always with a point.
std::string message_double(double d);

template <typename Int>
void append_integer(std::string& out, Int value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
}

// A string as messages quote it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view text);

// Length of the well-formed UTF-8 sequence at text[pos] (a byte >= 0x80), or 0 when the bytes
// there are no such sequence (overlong forms, surrogates, values past U+10FFFF, truncation).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos);

}  // namespace orvane::json::detail
