// The strict JSON text parser: repeated members kept, positions on every value and key.
#include "base/json.hpp"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>

#include "base/json_numbers.hpp"
#include "base/text.hpp"

namespace orvane::json {

namespace {

// Objects and arrays may nest this deep; one more level is refused.
constexpr int kMaxDepth = 127;

// Built once on first use. It gives strtod_l a locale whose decimal point is always '.', whatever
// locale the process has set.
locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

using detail::append_integer;
using detail::is_digit;
using detail::utf8_sequence_length;

}  // namespace

// ---- Parser --------------------------------------------------------------------------------

// A strict single-pass parser. Errors name the byte where the reader stopped: the last byte
// consumed, or for faults seen by looking ahead, the byte looked at.
class Parser {
  public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // The whole text must be one value. White space may follow it, and any other byte fails as
    // "trailing characters" at that byte.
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
    // This does not check bounds, so callers test at_end() first.
    char peek() const { return m_text[m_pos]; }

    void skip_white_space() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            // Newlines can only occur here, because strings refuse raw control characters.
            // Counting them in this one place is therefore enough to keep m_line exact.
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
        // The position passed is m_pos, so the column names the byte just consumed.
        m_error = Error{message, position_of(std::min(m_pos, m_text.size()))};
        return false;
    }
    // A fault found by looking at the next byte without consuming it.
    bool peek_error(const char* message) {
        // One past m_pos names the byte being looked at. In "[1 2]" the fault is found at offset
        // 3, and position_of(4) gives column 4, which is the '2'.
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
                // The top-level call passes depth 0 and each bracket adds one. So 127 nested
                // containers parse, and a 128th opening bracket is refused at that bracket.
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
        // The position is set after parsing, so it names the value's last byte, for example the
        // closing bracket of an array.
        out.m_position = here();
        return true;
    }

    bool parse_ident(std::string_view word) {
        // The loop starts at the second letter. "nul" at the end of the text fails as EOF, and
        // "nulx" fails as "expected ident" on the 'x'.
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
        // A leading zero may not be followed by a digit. "01" is refused, pointing at the '1'.
        if (first == '0') {
            if (!at_end() && is_digit(peek()))
                return peek_error("invalid number");
        } else if (is_digit(first)) {
            while (!at_end() && is_digit(peek())) ++m_pos;
        } else {
            return error("invalid number");
        }
        // This marks the end of the integer part for the integer path below. A fraction or
        // exponent clears `integral`, so "1.0" and "1e2" become Double.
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
            // A magnitude too large for 64 bits, such as 18446744073709551616, makes from_chars
            // fail here. The number then drops through to the floating-point path.
            if (ec == std::errc() && ptr == digits_end) {
                if (!negative) {
                    out.m_type = Value::Type::UInt;
                    out.m_uint = magnitude;
                    return true;
                }
                // Int can hold a magnitude up to 2^63 only when negative. For
                // "-9223372036854775808" the magnitude equals this value and maps to the int64
                // minimum, while "-9223372036854775809" is read as a double.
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
        // The span starts at `start`, so it includes any minus sign, and from_chars reads the sign
        // together with the digits.
        const char* begin = m_text.data() + start;
        const char* end = m_text.data() + m_pos;
        auto [ptr, ec] = std::from_chars(begin, end, value);
        // On overflow, such as "1e400", strtod_l returns infinity and the check below refuses it.
        // On underflow, such as "1e-400", it returns zero or a subnormal, which is accepted.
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
        // With fewer than four bytes left, m_pos is moved to the end so that the error names the
        // last byte of the text.
        if (m_pos + 4 > m_text.size()) {
            m_pos = m_text.size();
            return error("EOF while parsing a string");
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = text::hex_digit_value(m_text[m_pos++]);
            if (digit < 0)
                return error("invalid escape");
            // Each hex digit adds four bits, so "00e9" yields 0xE9.
            out = (out << 4) | static_cast<unsigned>(digit);
        }
        return true;
    }

    // Encodes 1 to 4 bytes by the size of the value. For example, U+00E9 becomes C3 A9.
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
        // A low surrogate (DC00 to DFFF) cannot start a pair, so it is refused.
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
        // The second escape must be a low surrogate, otherwise the pair is refused.
        if (n2 < 0xDC00 || n2 > 0xDFFF)
            return error("lone leading surrogate in hex escape");
        // The pair is combined into one code point. For D83D and DE00, ((0x3D << 10) | 0x200) +
        // 0x10000 gives U+1F600, which is written as four bytes.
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
                // The run stops at quotes, backslashes, control bytes and any byte of 0x80 or
                // above. Multibyte sequences are then checked one at a time below.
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
                // "é" as C3 A9 gives length 2 and is copied unchanged. A stray 0xFF gives 0 and
                // fails, naming that byte.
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
            // m_pos now points past the escape letter, so an unknown escape such as "\x" is
            // reported at the 'x'.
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
        // Each depth has its own buffer. Nested containers use depth + 1, and sibling containers
        // at the same depth reuse it once it has been moved out.
        while (m_item_buffers.size() <= static_cast<std::size_t>(depth))
            m_item_buffers.emplace_back();
        auto& items = m_item_buffers[static_cast<std::size_t>(depth)];
        // The buffer must start empty so that only this array's elements are gathered.
        items.clear();
        bool first = true;
        while (true) {
            skip_white_space();
            if (at_end())
                return peek_error("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                ++m_pos;
                // Moving into the value allocates it once at its exact size. Clearing afterwards
                // leaves the buffer's capacity for the next container at this depth.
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
                // "[1,]" is refused as a trailing comma, pointing at the ']'.
                if (peek() == ']')
                    return peek_error("trailing comma");
            }
            first = false;
            // The element is parsed straight into the buffer. Deeper levels only use later
            // buffers, which keeps this vector from reallocating while the element is being read.
            if (!parse_value(items.emplace_back(), depth))
                return false;
        }
    }

    bool parse_object(Value& out, int depth) {
        out.m_type = Value::Type::Object;
        // The member and key-position buffers grow together, so the same depth index reaches both.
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
                // The positions are copied rather than moved, and are cleared when the next object
                // at this depth starts.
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
            // Only strings can be keys, so "{1:2}" fails on the '1'.
            if (c != '"')
                return peek_error("key must be a string");
            ++m_pos;
            // The member is added before its key is read, so the key and value are parsed in place
            // inside the buffer.
            auto& member = members.emplace_back(std::string(), Value());
            if (!parse_string(member.first))
                return false;
            // The key's position is taken just after its closing quote, so it names that quote.
            key_positions.push_back(here());
            skip_white_space();
            if (at_end())
                return peek_error("EOF while parsing an object");
            if (peek() != ':')
                return peek_error("expected `:`");
            ++m_pos;
            // The value is parsed at the same depth as the object. Only an opening bracket or
            // brace raises the depth.
            if (!parse_value(member.second, depth))
                return false;
        }
    }

    std::string_view m_text;
    // m_pos is the offset of the next byte to read. m_line is 1-based, and m_line_start is the
    // offset where the current line begins.
    std::size_t m_pos = 0;
    std::uint32_t m_line = 1;
    std::size_t m_line_start = 0;
    // Set by error() and peek_error() when a step returns false. run() moves it out as the result.
    std::optional<Error> m_error;
    // Indexed by depth and grown as deeper levels appear; a deque keeps the outer levels'
    // buffers in place while it grows.
    std::deque<std::vector<Value>> m_item_buffers;
    // A deque's emplace_back leaves references to existing elements valid. The members and items
    // buffers held by outer levels therefore stay usable while deeper levels add theirs.
    std::deque<std::vector<Member>> m_member_buffers;
    std::deque<std::vector<Position>> m_key_position_buffers;
};

Expected<Value, Error> parse(std::string_view text) {
    // A new Parser is made for each call, so no buffers or errors carry over between texts.
    return Parser(text).run();
}

}  // namespace orvane::json
