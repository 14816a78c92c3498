#include "base/json.hpp"

#include "base/text.hpp"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <system_error>

namespace orvane::json {

namespace {

// Objects and arrays may nest this deep; one more level is refused.
constexpr int kMaxDepth = 127;

// Hex digits of the \u00XX escapes the writer produces.
constexpr char kHexDigits[] = "0123456789abcdef";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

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

template <typename Int>
void append_integer(std::string& out, Int value) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    out.append(buf, end);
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

locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

// ---- Value ---------------------------------------------------------------------------------

Value::Value(long long i) {
    if (i < 0) {
        m_type = Type::Int;
        m_int = i;
    } else {
        m_type = Type::UInt;
        m_uint = static_cast<std::uint64_t>(i);
    }
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.m_type = Type::Array;
    v.m_items = std::move(items);
    return v;
}

Value Value::object(std::initializer_list<Member> members) {
    Value v;
    v.m_type = Type::Object;
    v.m_members.assign(members.begin(), members.end());
    return v;
}

double Value::as_double() const {
    switch (m_type) {
        case Type::Int:
            return static_cast<double>(m_int);
        case Type::UInt:
            return static_cast<double>(m_uint);
        case Type::Double:
            return m_double;
        default:
            return 0;
    }
}

Value& Value::push_back(Value v) {
    if (m_type != Type::Array) {
        *this = array();
    }
    m_items.push_back(std::move(v));
    return m_items.back();
}

Value& Value::add(std::string key, Value v) {
    if (m_type != Type::Object) {
        *this = object();
    }
    m_members.emplace_back(std::move(key), std::move(v));
    return m_members.back().second;
}

const Value* Value::find(std::string_view key) const {
    for (const auto& member : m_members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

Value* Value::find(std::string_view key) {
    for (auto& member : m_members) {
        if (member.first == key)
            return &member.second;
    }
    return nullptr;
}

Position Value::key_position(std::size_t index) const {
    if (index < m_key_positions.size() && m_key_positions.size() == m_members.size())
        return m_key_positions[index];
    return {};
}

bool Value::operator==(const Value& other) const {
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
        case Type::Null:
            return true;
        case Type::Bool:
            return m_bool == other.m_bool;
        case Type::Int:
            return m_int == other.m_int;
        case Type::UInt:
            return m_uint == other.m_uint;
        case Type::Double:
            return m_double == other.m_double;
        case Type::String:
            return m_string == other.m_string;
        case Type::Array:
            return m_items == other.m_items;
        case Type::Object:
            return m_members == other.m_members;
    }
    return false;
}

std::string Error::describe() const {
    if (position.line == 0)
        return message;
    std::string out = message;
    out += " at line ";
    append_integer(out, position.line);
    out += " column ";
    append_integer(out, position.column);
    return out;
}

// ---- Parser --------------------------------------------------------------------------------

// A strict single-pass parser. Errors name the byte where the reader stopped: the last byte
// consumed, or for faults seen by looking ahead, the byte looked at.
class Parser {
  public:
    explicit Parser(std::string_view text) : m_text(text) {}

    Expected<Value, Error> run() {
        Value root;
        if (!parse_value(root, 0))
            return std::move(*m_error);
        skip_white_space();
        if (m_pos < m_text.size()) {
            peek_error("trailing characters");
            return std::move(*m_error);
        }
        return root;
    }

  private:
    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text[m_pos]; }

    void skip_white_space() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_pos;
                ++m_line;
                m_line_start = m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else {
                return;
            }
        }
    }

    // Position of the last byte consumed (column 0 before the first byte of a line).
    Position here() const { return {m_line, static_cast<std::uint32_t>(m_pos - m_line_start)}; }

    // Line and column of the byte before `index`, counted from the start.
    Position position_of(std::size_t index) const {
        Position p{1, 0};
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < index; ++i) {
            if (m_text[i] == '\n') {
                ++p.line;
                line_start = i + 1;
            }
        }
        p.column = static_cast<std::uint32_t>(index - line_start);
        return p;
    }

    // A fault found after consuming the offending byte (or at the end of the text).
    bool error(const char* message) {
        m_error = Error{message, position_of(std::min(m_pos, m_text.size()))};
        return false;
    }
    // A fault found by looking at the next byte without consuming it.
    bool peek_error(const char* message) {
        m_error = Error{message, position_of(std::min(m_pos + 1, m_text.size()))};
        return false;
    }

    bool parse_value(Value& out, int depth) {
        skip_white_space();
        if (at_end())
            return peek_error("EOF while parsing a value");
        switch (peek()) {
            case 'n':
                if (!parse_ident("null"))
                    return false;
                out.m_type = Value::Type::Null;
                break;
            case 't':
                if (!parse_ident("true"))
                    return false;
                out.m_type = Value::Type::Bool;
                out.m_bool = true;
                break;
            case 'f':
                if (!parse_ident("false"))
                    return false;
                out.m_type = Value::Type::Bool;
                out.m_bool = false;
                break;
            case '"':
                ++m_pos;
                out.m_type = Value::Type::String;
                if (!parse_string(out.m_string))
                    return false;
                break;
            case '[':
                if (depth + 1 > kMaxDepth)
                    return peek_error("recursion limit exceeded");
                ++m_pos;
                if (!parse_array(out, depth + 1))
                    return false;
                break;
            case '{':
                if (depth + 1 > kMaxDepth)
                    return peek_error("recursion limit exceeded");
                ++m_pos;
                if (!parse_object(out, depth + 1))
                    return false;
                break;
            default:
                if (peek() == '-' || is_digit(peek())) {
                    if (!parse_number(out))
                        return false;
                    break;
                }
                return peek_error("expected value");
        }
        out.m_position = here();
        return true;
    }

    bool parse_ident(std::string_view word) {
        ++m_pos;  // the first letter was looked at by the caller
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (at_end())
                return error("EOF while parsing a value");
            const char c = m_text[m_pos++];
            if (c != word[i])
                return error("expected ident");
        }
        return true;
    }

    bool parse_number(Value& out) {
        const std::size_t start = m_pos;
        const bool negative = peek() == '-';
        if (negative)
            ++m_pos;
        if (at_end())
            return error("EOF while parsing a value");
        const char first = m_text[m_pos++];
        if (first == '0') {
            if (!at_end() && is_digit(peek()))
                return peek_error("invalid number");
        } else if (is_digit(first)) {
            while (!at_end() && is_digit(peek())) ++m_pos;
        } else {
            return error("invalid number");
        }
        const std::size_t integer_end = m_pos;
        bool integral = true;
        if (!at_end() && peek() == '.') {
            integral = false;
            ++m_pos;
            if (at_end())
                return peek_error("EOF while parsing a value");
            if (!is_digit(peek()))
                return peek_error("invalid number");
            while (!at_end() && is_digit(peek())) ++m_pos;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_pos;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_pos;
            if (at_end())
                return error("EOF while parsing a value");
            if (!is_digit(m_text[m_pos++]))
                return error("invalid number");
            while (!at_end() && is_digit(peek())) ++m_pos;
        }

        if (integral) {
            std::uint64_t magnitude = 0;
            const char* digits_begin = m_text.data() + start + (negative ? 1 : 0);
            const char* digits_end = m_text.data() + integer_end;
            auto [ptr, ec] = std::from_chars(digits_begin, digits_end, magnitude);
            if (ec == std::errc() && ptr == digits_end) {
                if (!negative) {
                    out.m_type = Value::Type::UInt;
                    out.m_uint = magnitude;
                    return true;
                }
                constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
                if (magnitude == 0) {
                    // Negative zero has no integer form.
                    out.m_type = Value::Type::Double;
                    out.m_double = -0.0;
                    return true;
                }
                if (magnitude <= kMinMagnitude) {
                    out.m_type = Value::Type::Int;
                    out.m_int = magnitude == kMinMagnitude
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : -static_cast<std::int64_t>(magnitude);
                    return true;
                }
            }
            // Beyond 64 bits: read as a floating-point number.
        }

        double value = 0;
        const char* begin = m_text.data() + start;
        const char* end = m_text.data() + m_pos;
        auto [ptr, ec] = std::from_chars(begin, end, value);
        if (ec == std::errc::result_out_of_range) {
            // Tells overflow (an error) from underflow (zero or a subnormal) independently of
            // the standard library's treatment of subnormals; the C locale keeps '.' as point.
            const std::string copy(begin, end);
            value = strtod_l(copy.c_str(), nullptr, c_locale());
        } else if (ec != std::errc() || ptr != end) {
            return error("invalid number");
        }
        if (!std::isfinite(value))
            return error("number out of range");
        out.m_type = Value::Type::Double;
        out.m_double = value;
        return true;
    }

    bool decode_hex_escape(unsigned& out) {
        if (m_pos + 4 > m_text.size()) {
            m_pos = m_text.size();
            return error("EOF while parsing a string");
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = text::hex_digit_value(m_text[m_pos++]);
            if (digit < 0)
                return error("invalid escape");
            out = (out << 4) | static_cast<unsigned>(digit);
        }
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool parse_unicode_escape(std::string& out) {
        unsigned n1 = 0;
        if (!decode_hex_escape(n1))
            return false;
        if (n1 >= 0xDC00 && n1 <= 0xDFFF)
            return error("lone leading surrogate in hex escape");
        if (n1 < 0xD800 || n1 > 0xDBFF) {
            append_utf8(out, n1);
            return true;
        }
        for (const char expected : {'\\', 'u'}) {
            if (at_end())
                return error("EOF while parsing a string");
            if (m_text[m_pos++] != expected)
                return error("unexpected end of hex escape");
        }
        unsigned n2 = 0;
        if (!decode_hex_escape(n2))
            return false;
        if (n2 < 0xDC00 || n2 > 0xDFFF)
            return error("lone leading surrogate in hex escape");
        append_utf8(out, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
        return true;
    }

    // Reads string content after the opening quote, up to and including the closing quote.
    bool parse_string(std::string& out) {
        while (true) {
            // Copy the plain run in one step.
            const std::size_t run_start = m_pos;
            while (m_pos < m_text.size()) {
                const auto c = static_cast<unsigned char>(m_text[m_pos]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++m_pos;
            }
            out.append(m_text.data() + run_start, m_pos - run_start);
            if (at_end())
                return error("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                return true;
            }
            if (c < 0x20) {
                ++m_pos;
                return error("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c >= 0x80) {
                const std::size_t length = utf8_sequence_length(m_text, m_pos);
                if (length == 0) {
                    ++m_pos;
                    return error("invalid unicode code point");
                }
                out.append(m_text.data() + m_pos, length);
                m_pos += length;
                continue;
            }
            // A backslash escape.
            ++m_pos;
            if (at_end())
                return error("EOF while parsing a string");
            const char e = m_text[m_pos++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!parse_unicode_escape(out))
                        return false;
                    break;
                default:
                    return error("invalid escape");
            }
        }
    }

    // Elements and members are gathered in a buffer kept per depth and moved into the value
    // once complete, so each container is allocated once at its final size.
    bool parse_array(Value& out, int depth) {
        out.m_type = Value::Type::Array;
        while (m_item_buffers.size() <= static_cast<std::size_t>(depth))
            m_item_buffers.emplace_back();
        auto& items = m_item_buffers[static_cast<std::size_t>(depth)];
        items.clear();
        bool first = true;
        while (true) {
            skip_white_space();
            if (at_end())
                return peek_error("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                ++m_pos;
                out.m_items.assign(std::make_move_iterator(items.begin()),
                                   std::make_move_iterator(items.end()));
                items.clear();
                return true;
            }
            if (!first) {
                if (c != ',')
                    return peek_error("expected `,` or `]`");
                ++m_pos;
                skip_white_space();
                if (at_end())
                    return peek_error("EOF while parsing a value");
                if (peek() == ']')
                    return peek_error("trailing comma");
            }
            first = false;
            if (!parse_value(items.emplace_back(), depth))
                return false;
        }
    }

    bool parse_object(Value& out, int depth) {
        out.m_type = Value::Type::Object;
        while (m_member_buffers.size() <= static_cast<std::size_t>(depth)) {
            m_member_buffers.emplace_back();
            m_key_position_buffers.emplace_back();
        }
        auto& members = m_member_buffers[static_cast<std::size_t>(depth)];
        auto& key_positions = m_key_position_buffers[static_cast<std::size_t>(depth)];
        members.clear();
        key_positions.clear();
        bool first = true;
        while (true) {
            skip_white_space();
            if (at_end())
                return peek_error("EOF while parsing an object");
            char c = peek();
            if (c == '}') {
                ++m_pos;
                out.m_members.assign(std::make_move_iterator(members.begin()),
                                     std::make_move_iterator(members.end()));
                out.m_key_positions = key_positions;
                members.clear();
                return true;
            }
            if (!first) {
                if (c != ',')
                    return peek_error("expected `,` or `}`");
                ++m_pos;
                skip_white_space();
                if (at_end())
                    return peek_error("EOF while parsing a value");
                c = peek();
                if (c == '}')
                    return peek_error("trailing comma");
            }
            first = false;
            if (c != '"')
                return peek_error("key must be a string");
            ++m_pos;
            auto& member = members.emplace_back(std::string(), Value());
            if (!parse_string(member.first))
                return false;
            key_positions.push_back(here());
            skip_white_space();
            if (at_end())
                return peek_error("EOF while parsing an object");
            if (peek() != ':')
                return peek_error("expected `:`");
            ++m_pos;
            if (!parse_value(member.second, depth))
                return false;
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::uint32_t m_line = 1;
    std::size_t m_line_start = 0;
    std::optional<Error> m_error;
    // Indexed by depth and grown as deeper levels appear; a deque keeps the outer levels'
    // buffers in place while it grows.
    std::deque<std::vector<Value>> m_item_buffers;
    std::deque<std::vector<Member>> m_member_buffers;
    std::deque<std::vector<Position>> m_key_position_buffers;
};

Expected<Value, Error> parse(std::string_view text) {
    return Parser(text).run();
}

// ---- Writers -------------------------------------------------------------------------------

void write_quoted(std::string& out, std::string_view text) {
    const std::size_t out_start = out.size();
    out += '"';
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(text, i);
            if (length == 0) {
                // Text from outside (file names, service answers) may carry invalid bytes;
                // the output stays valid JSON by writing U+FFFD in their place.
                out.resize(out_start);
                write_quoted(out, text::to_utf8_lossy(text));
                return;
            }
            i += length - 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                out += "\\u00";
                out += kHexDigits[c >> 4];
                out += kHexDigits[c & 0xF];
                break;
        }
    }
    out.append(text.data() + run_start, text.size() - run_start);
    out += '"';
}

namespace {

enum class Layout { Compact, Pretty };

void write_value(std::string& out, const Value& v, Layout layout, int indent);

void write_indent(std::string& out, int indent) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

void write_scalar(std::string& out, const Value& v) {
    switch (v.type()) {
        case Value::Type::Null:
            out += "null";
            break;
        case Value::Type::Bool:
            out += v.as_bool() ? "true" : "false";
            break;
        case Value::Type::Int:
            append_integer(out, v.as_int());
            break;
        case Value::Type::UInt:
            append_integer(out, v.as_uint());
            break;
        case Value::Type::Double:
            write_double(out, v.as_double());
            break;
        case Value::Type::String:
            write_quoted(out, v.as_string());
            break;
        default:
            break;
    }
}

void write_value(std::string& out, const Value& v, Layout layout, int indent) {
    const bool pretty = layout == Layout::Pretty;
    if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : v.items()) {
            if (!first)
                out += ',';
            first = false;
            if (pretty)
                write_indent(out, indent + 1);
            write_value(out, item, layout, indent + 1);
        }
        if (pretty && !v.items().empty())
            write_indent(out, indent);
        out += ']';
        return;
    }
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v.members()) {
            if (!first)
                out += ',';
            first = false;
            if (pretty)
                write_indent(out, indent + 1);
            write_quoted(out, key);
            out += pretty ? ": " : ":";
            write_value(out, value, layout, indent + 1);
        }
        if (pretty && !v.members().empty())
            write_indent(out, indent);
        out += '}';
        return;
    }
    write_scalar(out, v);
}

}  // namespace

std::string write(const Value& value) {
    std::string out;
    write_value(out, value, Layout::Compact, 0);
    return out;
}

std::string write_pretty(const Value& value) {
    std::string out;
    write_value(out, value, Layout::Pretty, 0);
    return out;
}

// ---- Typed reading -------------------------------------------------------------------------

std::string unexpected(const Value& v) {
    std::string out;
    switch (v.type()) {
        case Value::Type::Null:
            return "null";
        case Value::Type::Bool:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Type::Int:
            out = "integer `";
            append_integer(out, v.as_int());
            out += '`';
            return out;
        case Value::Type::UInt:
            out = "integer `";
            append_integer(out, v.as_uint());
            out += '`';
            return out;
        case Value::Type::Double:
            return "floating point `" + message_double(v.as_double()) + "`";
        case Value::Type::String:
            return "string " + debug_quoted(v.as_string());
        case Value::Type::Array:
            return "sequence";
        case Value::Type::Object:
            return "map";
    }
    return out;
}

Error invalid_type(const Value& v, std::string_view expected) {
    std::string message = "invalid type: " + unexpected(v) + ", expected ";
    message += expected;
    return Error{std::move(message), v.position()};
}

Error invalid_value(const Value& v, std::string_view expected) {
    std::string message = "invalid value: " + unexpected(v) + ", expected ";
    message += expected;
    return Error{std::move(message), v.position()};
}

Error unknown_variant(const Value& v, std::span<const std::string_view> variants) {
    std::string message = "unknown variant `" + v.as_string() + "`, ";
    const auto quoted = [](std::string_view word) {
        std::string q = "`";
        q += word;
        q += '`';
        return q;
    };
    switch (variants.size()) {
        case 0:
            message += "there are no variants";
            break;
        case 1:
            message += "expected " + quoted(variants[0]);
            break;
        case 2:
            message += "expected " + quoted(variants[0]) + " or " + quoted(variants[1]);
            break;
        default:
            message += "expected one of ";
            for (std::size_t i = 0; i < variants.size(); ++i) {
                if (i != 0)
                    message += ", ";
                message += quoted(variants[i]);
            }
            break;
    }
    return Error{std::move(message), v.position()};
}

std::optional<Error> read(const Value& v, std::string& out) {
    if (!v.is_string())
        return invalid_type(v, "a string");
    out = v.as_string();
    return std::nullopt;
}

std::optional<Error> read(const Value& v, bool& out) {
    if (!v.is_bool())
        return invalid_type(v, "a boolean");
    out = v.as_bool();
    return std::nullopt;
}

namespace {

// Integer reading: floats are the wrong type, integers outside the target range a wrong value.
template <typename T>
std::optional<Error> read_integer(const Value& v, T& out, std::string_view name) {
    switch (v.type()) {
        case Value::Type::UInt:
            if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return invalid_value(v, name);
            out = static_cast<T>(v.as_uint());
            return std::nullopt;
        case Value::Type::Int:
            if constexpr (std::is_signed_v<T>) {
                if (v.as_int() >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                    out = static_cast<T>(v.as_int());
                    return std::nullopt;
                }
            }
            return invalid_value(v, name);
        default:
            return invalid_type(v, name);
    }
}

}  // namespace

std::optional<Error> read(const Value& v, std::uint32_t& out) {
    return read_integer(v, out, "u32");
}
std::optional<Error> read(const Value& v, std::uint64_t& out) {
    return read_integer(v, out, "u64");
}
std::optional<Error> read(const Value& v, std::int64_t& out) {
    return read_integer(v, out, "i64");
}

std::optional<Error> read(const Value& v, double& out) {
    if (!v.is_number())
        return invalid_type(v, "f64");
    out = v.as_double();
    return std::nullopt;
}

std::optional<Error> read(const Value& v, Value& out) {
    out = v;
    return std::nullopt;
}

Expected<std::size_t, Error> read_variant(const Value& v,
                                          std::span<const std::string_view> variants,
                                          std::string_view enum_name) {
    if (!v.is_string()) {
        std::string expected = "enum ";
        expected += enum_name;
        return invalid_type(v, expected);
    }
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i] == v.as_string())
            return i;
    }
    return unknown_variant(v, variants);
}

std::optional<Error> read_unit_enum(const Value& v, std::span<const std::string_view> words,
                                    std::size_t& index, const UnitEnumTexts& texts) {
    const auto match = [&](const Value& word) -> std::optional<Error> {
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (words[i] == word.as_string()) {
                index = i;
                return std::nullopt;
            }
        }
        return unknown_variant(word, words);
    };
    if (v.is_string())
        return match(v);
    if (v.is_object()) {
        if (v.members().size() != 1)
            return invalid_value(v, "map with a single key");
        const auto& [name, payload] = v.members().front();
        Value word(name);
        word.set_position(v.position());
        if (auto e = match(word))
            return e;
        if (!payload.is_null())
            return invalid_type(payload, texts.payload);
        return std::nullopt;
    }
    if (texts.other_type_from_text_is_syntax && v.position().line != 0)
        return Error{"expected value", v.position()};
    return invalid_type(v, "string or map");
}

// ---- StructReader --------------------------------------------------------------------------
//
// Document order is kept as a key per fault: 2*i for a fault at the key of member i (a repeated
// member), 2*i+1 for a fault inside its value. Faults of the array form's length follow every
// element; missing members follow everything.

namespace {

long field_index(const std::vector<std::string_view>& fields, std::string_view key) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == key)
            return static_cast<long>(i);
    }
    return -1;
}

std::string length_message(std::size_t length, std::string_view expected) {
    std::string message = "invalid length ";
    append_integer(message, length);
    message += ", expected ";
    message += expected;
    return message;
}

}  // namespace

StructReader::StructReader(const Value& v, std::string_view struct_name,
                           std::span<const std::string_view> fields, ArrayForm array_form)
    : m_value(v),
      m_struct_name(struct_name),
      m_fields(fields.begin(), fields.end()),
      m_index(fields.size(), -1) {
    if (v.is_object()) {
        const auto& members = v.members();
        for (std::size_t j = 0; j < members.size(); ++j) {
            const long f = field_index(m_fields, members[j].first);
            if (f < 0)
                continue;
            if (m_index[static_cast<std::size_t>(f)] < 0) {
                m_index[static_cast<std::size_t>(f)] = static_cast<long>(j);
            } else if (!m_first_error) {
                m_first_error.emplace(
                    static_cast<long>(2 * j),
                    Error{"duplicate field `" + members[j].first + "`", v.key_position(j)});
            }
        }
        return;
    }
    if (v.is_array() && array_form == ArrayForm::Accepted) {
        const std::size_t count = std::min(v.items().size(), m_fields.size());
        for (std::size_t f = 0; f < count; ++f) m_index[f] = static_cast<long>(f);
        return;
    }
    m_shape_error = invalid_type(v, "struct " + m_struct_name);
}

const Value* StructReader::locate(std::string_view key, Presence presence) {
    if (m_shape_error)
        return nullptr;
    const long f = field_index(m_fields, key);
    if (m_value.is_object()) {
        if (f < 0) {
            // A member the field list does not name: looked up directly.
            const Value* found = m_value.find(key);
            if (!found && presence == Presence::Required)
                m_missing.push_back(key);
            return found;
        }
        const long j = m_index[static_cast<std::size_t>(f)];
        if (j >= 0)
            return &m_value.members()[static_cast<std::size_t>(j)].second;
        if (presence == Presence::Required)
            m_missing.push_back(m_fields[static_cast<std::size_t>(f)]);
        return nullptr;
    }
    if (f < 0)
        return nullptr;
    const auto& items = m_value.items();
    if (static_cast<std::size_t>(f) < items.size())
        return &items[static_cast<std::size_t>(f)];
    if (presence != Presence::Defaulted) {
        const long order = static_cast<long>(2 * items.size());
        if (!m_first_error || order < m_first_error->first) {
            m_first_error.emplace(
                order, Error{length_message(items.size(), "struct " + m_struct_name + " with " +
                                                              std::to_string(m_fields.size()) +
                                                              " elements"),
                             m_value.position()});
        }
    }
    return nullptr;
}

void StructReader::note_error(std::string_view key, Error e) {
    const long f = field_index(m_fields, key);
    long index = -1;
    const Value* value = nullptr;
    if (m_value.is_object()) {
        const auto& members = m_value.members();
        if (f >= 0) {
            index = m_index[static_cast<std::size_t>(f)];
        } else {
            for (std::size_t j = 0; j < members.size(); ++j) {
                if (members[j].first == key) {
                    index = static_cast<long>(j);
                    break;
                }
            }
        }
        if (index >= 0)
            value = &members[static_cast<std::size_t>(index)].second;
    } else if (f >= 0 && static_cast<std::size_t>(f) < m_value.items().size()) {
        index = f;
        value = &m_value.items()[static_cast<std::size_t>(f)];
    }
    // A reader's own message without a place is placed at the end of the value it rejected.
    if (e.position.line == 0 && value)
        e.position = value->position();
    const long order = index >= 0 ? 2 * index + 1 : std::numeric_limits<long>::max() - 1;
    if (!m_first_error || order < m_first_error->first)
        m_first_error.emplace(order, std::move(e));
}

bool StructReader::present(std::string_view key) const {
    if (m_shape_error)
        return false;
    const long f = field_index(m_fields, key);
    if (m_value.is_object())
        return f >= 0 ? m_index[static_cast<std::size_t>(f)] >= 0 : m_value.find(key) != nullptr;
    return f >= 0 && static_cast<std::size_t>(f) < m_value.items().size();
}

std::optional<Error> StructReader::finish() {
    if (m_shape_error)
        return m_shape_error;
    if (m_first_error)
        return m_first_error->second;
    if (m_value.is_array() && m_value.items().size() > m_fields.size())
        return Error{length_message(m_value.items().size(), "fewer elements in array"),
                     m_value.position()};
    if (!m_missing.empty()) {
        // The first missing member in declaration order.
        // Names outside the field list count as declared last.
        const auto rank = [&](std::string_view name) {
            const long f = field_index(m_fields, name);
            return f < 0 ? std::numeric_limits<long>::max() : f;
        };
        std::string_view first = m_missing.front();
        long first_index = rank(first);
        for (auto name : m_missing) {
            const long f = rank(name);
            if (f < first_index) {
                first = name;
                first_index = f;
            }
        }
        std::string message = "missing field `";
        message += first;
        message += '`';
        return Error{std::move(message), m_value.position()};
    }
    return std::nullopt;
}

std::optional<Error> read(const Value& v, SecretString& out) {
    std::string text;
    if (auto e = read(v, text))
        return e;
    out = SecretString(std::move(text));
    // A short text is copied out of the inline buffer, which still holds it.
    secure_zero(text.data(), text.capacity());
    return std::nullopt;
}

}  // namespace orvane::json
