// Typed reading: values read as program types, with the reader's messages, and StructReader.
#include "base/json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/json_numbers.hpp"

namespace orvane::json {

using detail::append_integer;
using detail::debug_quoted;
using detail::message_double;

// ---- Typed reading -------------------------------------------------------------------------

std::string unexpected(const Value& v) {
    // Builds the phrase naming a value's kind, plus its content for scalars, for use in error
    // messages. Integers print as digits, floats through message_double, and strings quoted.
    // Arrays and objects give only "sequence" or "map". A type outside the switch falls through to
    // the empty `out`.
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

// For example, reading a string from `true` gives "invalid type: boolean `true`, expected a
// string", placed at the value's own position.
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

// Calls v.as_string(), so v must be a string value. Both callers below pass only strings:
// read_variant checks first, and read_unit_enum builds a string Value from the map key.
Error unknown_variant(const Value& v, std::span<const std::string_view> variants) {
    std::string message = "unknown variant `" + v.as_string() + "`, ";
    const auto quoted = [](std::string_view word) {
        std::string q = "`";
        q += word;
        q += '`';
        return q;
    };
    // The wording follows the count. With {"a","b","c"} the message ends "expected one of `a`,
    // `b`, `c`", and with {"a","b"} it ends "expected `a` or `b`".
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

// Like every reader here, it returns nullopt on success and leaves `out` untouched on failure.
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
    // The UInt case compares against T's maximum widened to 64 bits, so for u32 the value
    // 4294967296 is an invalid value, not a wrong type. An Int value is accepted only when T is
    // signed and the value is at or above T's minimum. For unsigned T any Int value falls through
    // to invalid_value.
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

// Accepts every numeric type, so an integer such as 3 reads as 3.0 through as_double.
std::optional<Error> read(const Value& v, double& out) {
    if (!v.is_number())
        return invalid_type(v, "f64");
    out = v.as_double();
    return std::nullopt;
}

// Passes the value through as it is, so this reader never fails.
std::optional<Error> read(const Value& v, Value& out) {
    out = v;
    return std::nullopt;
}

// Returns the index of the first word equal to the string. With duplicate words, the later one is
// never chosen. A non-string is reported as the wrong type, for example "expected enum Mode".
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

// Accepts either a bare word or a map with exactly one member, whose key is the word and whose
// value must be null. On success the word's position in `words` is written to `index`.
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
        // The key has no position of its own here, so the temporary takes the map's position for
        // any unknown_variant message.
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

// Linear search that gives the first matching position, or -1 when the key is not in the list.
long field_index(const std::vector<std::string_view>& fields, std::string_view key) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i] == key)
            return static_cast<long>(i);
    }
    return -1;
}

// For example, length 2 and "struct P with 3 elements" give "invalid length 2, expected struct P
// with 3 elements".
std::string length_message(std::size_t length, std::string_view expected) {
    std::string message = "invalid length ";
    append_integer(message, length);
    message += ", expected ";
    message += expected;
    return message;
}

}  // namespace

// Sets up m_index, which maps each field's position to the member index holding it, or -1. For an
// object the first occurrence of a field wins and unknown members are ignored. The array form maps
// by position. Any other shape sets m_shape_error, which silences locate and present and is what
// finish returns.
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
                // Because j only grows, the first duplicate found is also the earliest in the
                // document, so no order comparison is needed here.
                m_first_error.emplace(
                    static_cast<long>(2 * j),
                    Error{"duplicate field `" + members[j].first + "`", v.key_position(j)});
            }
        }
        return;
    }
    if (v.is_array() && array_form == ArrayForm::Accepted) {
        // Elements beyond the field count are left out. finish reports them as excess length.
        const std::size_t count = std::min(v.items().size(), m_fields.size());
        for (std::size_t f = 0; f < count; ++f) m_index[f] = static_cast<long>(f);
        return;
    }
    m_shape_error = invalid_type(v, "struct " + m_struct_name);
}

// Returns the value for `key`, or nullptr. A missing Required member is recorded in m_missing for
// finish. In the array form a missing element records a length fault instead, for Required and
// Optional fields alike.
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
    // The array form has no names, so keys outside the field list never match.
    if (f < 0)
        return nullptr;
    const auto& items = m_value.items();
    if (static_cast<std::size_t>(f) < items.size())
        return &items[static_cast<std::size_t>(f)];
    if (presence != Presence::Defaulted) {
        // The order 2*n sorts after every element fault, whose highest order is 2*(n-1)+1. With 2
        // items, a fault inside element 1 (order 3) stays ahead of this length fault (order 4).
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

// Records a fault raised while reading the value under `key`. Only the earliest one in document
// order is kept.
void StructReader::note_error(std::string_view key, Error e) {
    const long f = field_index(m_fields, key);
    long index = -1;
    const Value* value = nullptr;
    if (m_value.is_object()) {
        const auto& members = m_value.members();
        if (f >= 0) {
            index = m_index[static_cast<std::size_t>(f)];
        } else {
            // A key outside the field list is matched to its first member with that name.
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
    // Member 3's value gives order 7. That sorts after a duplicate key at member 3 (order 6) and
    // before one at member 4 (order 8). A fault whose value cannot be found sorts after every
    // placed fault.
    const long order = index >= 0 ? 2 * index + 1 : std::numeric_limits<long>::max() - 1;
    if (!m_first_error || order < m_first_error->first)
        m_first_error.emplace(order, std::move(e));
}

// Uses the same lookup as locate but records nothing, so it is safe to call before deciding how to
// read a member.
bool StructReader::present(std::string_view key) const {
    if (m_shape_error)
        return false;
    const long f = field_index(m_fields, key);
    if (m_value.is_object())
        return f >= 0 ? m_index[static_cast<std::size_t>(f)] >= 0 : m_value.find(key) != nullptr;
    return f >= 0 && static_cast<std::size_t>(f) < m_value.items().size();
}

// Chooses one error in a fixed order: the shape error, then the earliest recorded fault, then an
// over-long array, then the first missing member. For example, 4 elements for 3 fields gives
// "invalid length 4, expected fewer elements in array".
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
        // Ties keep the name recorded first. Among names outside the field list, which all rank
        // equally, the first recorded one wins.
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
