// The compact and pretty JSON writers.
#include "base/json.hpp"

#include "base/json_numbers.hpp"
#include "base/text.hpp"

namespace orvane::json {

namespace {

// Hex digits of the \u00XX escapes the writer produces.
constexpr char kHexDigits[] = "0123456789abcdef";

using detail::append_integer;
using detail::utf8_sequence_length;
using detail::write_double;

}  // namespace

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

}  // namespace orvane::json
