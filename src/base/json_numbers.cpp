#include "base/json_numbers.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace orvane::json::detail {

namespace {

// The shortest decimal digits that read back as `d` (d finite, sign ignored), with the decimal
// point position: |d| == 0.<digits> * 10^point.
struct ShortestDigits {
    char digits[32];
    int length = 0;
    int point = 0;
};

ShortestDigits shortest_digits(double d) {
    char buf[64];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
    (void)ec;  // 64 characters always hold a double in scientific form
    ShortestDigits out;
    const char* p = buf;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.')
            out.digits[out.length++] = *p;
    }
    int exponent = 0;
    if (p != end) {
        ++p;
        if (*p == '+')
            ++p;
        std::from_chars(p, end, exponent);
    }
    out.point = exponent + 1;
    return out;
}

void append_zeros(std::string& out, int count) {
    if (count > 0)
        out.append(static_cast<std::size_t>(count), '0');
}

}  // namespace

// The writer's number form: integral values keep ".0", exponents beyond the plain range are
// written as "1e20" or "1.5e-7".
void write_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    if (std::signbit(d))
        out += '-';
    const ShortestDigits s = shortest_digits(d);
    const std::string_view digits(s.digits, static_cast<std::size_t>(s.length));
    const int length = s.length;
    const int point = s.point;
    const int trailing = point - length;
    if (trailing >= 0 && point <= 16) {
        out += digits;
        append_zeros(out, trailing);
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        append_zeros(out, -point);
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        char buf[16];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, point - 1);
        (void)ec;
        out.append(buf, end);
    }
}

// A floating-point number as messages show it: plain decimal notation, always with a point.
std::string message_double(double d) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d < 0 ? "-inf" : "inf";
    std::string out;
    if (std::signbit(d))
        out += '-';
    const ShortestDigits s = shortest_digits(d);
    const std::string_view digits(s.digits, static_cast<std::size_t>(s.length));
    if (s.point <= 0) {
        out += "0.";
        append_zeros(out, -s.point);
        out += digits;
    } else if (s.point >= s.length) {
        out += digits;
        append_zeros(out, s.point - s.length);
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(s.point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(s.point));
    }
    return out;
}

// A string as messages quote it: in double quotes, with quotes, backslashes and control
// characters escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        unsigned code = c;
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {  // C1 control characters
                code = next;
                ++i;
            }
        }
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            char buf[8];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, code, 16);
            (void)ec;
            out += "\\u{";
            out.append(buf, end);
            out += '}';
            continue;
        }
        out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

// Length of the well-formed UTF-8 sequence at text[pos] (a byte >= 0x80), or 0 when the bytes
// there are no such sequence (overlong forms, surrogates, values past U+10FFFF, truncation).
std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
    char32_t cp = 0;
    return text::decode_utf8(text.substr(pos), cp);
}

}  // namespace orvane::json::detail
