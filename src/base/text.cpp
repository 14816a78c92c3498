#include "base/text.hpp"

#include <charconv>

#include <unicode/uchar.h>

#include <cstdint>

namespace orvane::text {

namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

bool is_continuation(unsigned char b) {
    return b >= 0x80 && b <= 0xBF;
}

// Length of the valid UTF-8 sequence at the start of `s` (0 when invalid or truncated) and its
// code point. Follows the well-formed byte table: no overlong forms, surrogates or values
// beyond U+10FFFF.
std::size_t decode(std::string_view s, char32_t& cp) {
    cp = kInvalid;
    if (s.empty())
        return 0;
    const auto at = [&](std::size_t i) -> unsigned char {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    };
    const unsigned char b0 = at(0);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    const unsigned char b1 = at(1);
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (!is_continuation(b1))
            return 0;
        cp = (char32_t{b0} & 0x1F) << 6 | (b1 & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const bool second_ok = b0 == 0xE0   ? (b1 >= 0xA0 && b1 <= 0xBF)
                               : b0 == 0xED ? (b1 >= 0x80 && b1 <= 0x9F)
                                            : is_continuation(b1);
        if (!second_ok || !is_continuation(at(2)))
            return 0;
        cp = (char32_t{b0} & 0x0F) << 12 | (char32_t{b1} & 0x3F) << 6 | (at(2) & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const bool second_ok = b0 == 0xF0   ? (b1 >= 0x90 && b1 <= 0xBF)
                               : b0 == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F)
                                            : is_continuation(b1);
        if (!second_ok || !is_continuation(at(2)) || !is_continuation(at(3)))
            return 0;
        cp = (char32_t{b0} & 0x07) << 18 | (char32_t{b1} & 0x3F) << 12 |
             (char32_t{at(2)} & 0x3F) << 6 | (at(3) & 0x3F);
        return 4;
    }
    return 0;
}

// Length of the invalid prefix to replace with one U+FFFD: the longest start of a well-formed
// sequence (at least one byte), as lossy decoders do.
std::size_t invalid_prefix(std::string_view s) {
    const auto at = [&](std::size_t i) -> int {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : -1;
    };
    const int b0 = at(0);
    const auto cont = [&](std::size_t i) { return at(i) >= 0x80 && at(i) <= 0xBF; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return 1;
    if (b0 >= 0xE0 && b0 <= 0xF4) {
        const int b1 = at(1);
        bool second_ok = false;
        if (b0 == 0xE0)
            second_ok = b1 >= 0xA0 && b1 <= 0xBF;
        else if (b0 == 0xED)
            second_ok = b1 >= 0x80 && b1 <= 0x9F;
        else if (b0 == 0xF0)
            second_ok = b1 >= 0x90 && b1 <= 0xBF;
        else if (b0 == 0xF4)
            second_ok = b1 >= 0x80 && b1 <= 0x8F;
        else
            second_ok = cont(1);
        if (!second_ok)
            return 1;
        if (b0 <= 0xEF)
            return 2;  // a three-byte form whose third byte is missing or wrong
        return cont(2) ? 3 : 2;
    }
    return 1;
}

}  // namespace

bool is_white_space(char32_t cp) {
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        char32_t cp = 0;
        const std::size_t length = decode(s, cp);
        if (length == 0 || !is_white_space(cp))
            break;
        s.remove_prefix(length);
    }
    while (!s.empty()) {
        // Walk back to the lead byte of the last code point (at most three continuation bytes).
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               is_continuation(static_cast<unsigned char>(s[start])))
            --start;
        char32_t cp = 0;
        const std::size_t length = decode(s.substr(start), cp);
        if (length == 0 || start + length != s.size() || !is_white_space(cp))
            break;
        s.remove_suffix(length);
    }
    return s;
}

bool is_blank(std::string_view s) {
    return trim(s).empty();
}

std::size_t code_point_count(std::string_view s) {
    std::size_t count = 0;
    for (const char c : s) {
        if (!is_continuation(static_cast<unsigned char>(c)))
            ++count;
    }
    return count;
}

bool is_valid_utf8(std::string_view s) {
    while (!s.empty()) {
        char32_t cp = 0;
        const std::size_t length = decode(s, cp);
        if (length == 0)
            return false;
        s.remove_prefix(length);
    }
    return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        const std::size_t length = decode(bytes, cp);
        if (length != 0) {
            out.append(bytes.data(), length);
            bytes.remove_prefix(length);
            continue;
        }
        out += "\xEF\xBF\xBD";
        bytes.remove_prefix(invalid_prefix(bytes));
    }
    return out;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::int64_t> parse_int64(std::string_view s) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

}  // namespace orvane::text
