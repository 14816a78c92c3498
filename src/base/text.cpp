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

// Whether a lead byte and the byte after it start a sequence of the well-formed byte table, which
// rules out overlong forms, surrogates and values past U+10FFFF.
bool well_formed_start(unsigned char b0, unsigned char b1) {
    switch (b0) {
        case 0xE0:
            return b1 >= 0xA0;
        case 0xED:
            return b1 <= 0x9F;
        case 0xF0:
            return b1 >= 0x90;
        case 0xF4:
            return b1 <= 0x8F;
        default:
            return (b0 >= 0xC2 && b0 <= 0xDF) || (b0 >= 0xE1 && b0 <= 0xEF) ||
                   (b0 >= 0xF1 && b0 <= 0xF3);
    }
}

// Length of the invalid prefix to replace with one U+FFFD: the longest start of a well-formed
// sequence (at least one byte), as lossy decoders do.
std::size_t invalid_prefix(std::string_view s) {
    const auto at = [&](std::size_t i) -> unsigned char {
        return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    };
    const unsigned char b0 = at(0);
    if (b0 < 0xE0 || b0 > 0xF4 || !is_continuation(at(1)) || !well_formed_start(b0, at(1)))
        return 1;
    if (b0 <= 0xEF)
        return 2;  // a three-byte form whose third byte is missing or wrong
    return is_continuation(at(2)) ? 3 : 2;
}

}  // namespace

std::size_t decode_utf8(std::string_view s, char32_t& cp, Utf8Rule rule) {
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
    std::size_t length = 0;
    char32_t value = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        value = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        value = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        value = b0 & 0x07;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(at(i)))
            return 0;
        value = value << 6 | (at(i) & 0x3F);
    }
    if (rule == Utf8Rule::WellFormed && !well_formed_start(b0, at(1)))
        return 0;
    cp = value;
    return length;
}

bool is_white_space(char32_t cp) {
    return u_isUWhiteSpace(static_cast<UChar32>(cp)) != 0;
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        char32_t cp = 0;
        const std::size_t length = decode_utf8(s, cp);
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
        const std::size_t length = decode_utf8(s.substr(start), cp);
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
        const std::size_t length = decode_utf8(s, cp);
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
        const std::size_t length = decode_utf8(bytes, cp);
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
