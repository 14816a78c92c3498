#pragma once
// The program's one JSON layer: an insertion-ordered value, a strict text parser that keeps
// repeated members and positions, compact and pretty writers, and the typed-reading helpers
// that every record reader uses (struct and enumeration reading with the reader's messages).

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/secret.hpp"

namespace orvane::json {

// 1-based line and column of the last character of a value, key or object read from text.
// Line 0 means the value was not read from text, and messages carry no position.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// A reader or parser failure: the message and, when reading text, where it happened.
struct Error {
    std::string message;
    Position position;

    // The message, followed by " at line L column C" when it has a position.
    std::string describe() const;
};

class Value;
using Member = std::pair<std::string, Value>;

class Value {
  public:
    enum class Type : std::uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_type(Type::Bool), m_bool(b) {}
    Value(int i) : Value(static_cast<long long>(i)) {}
    Value(long i) : Value(static_cast<long long>(i)) {}
    Value(long long i);
    Value(unsigned u) : Value(static_cast<std::uint64_t>(u)) {}
    Value(unsigned long u) : m_type(Type::UInt), m_uint(u) {}
    Value(unsigned long long u) : m_type(Type::UInt), m_uint(u) {}
    Value(double d) : m_type(Type::Double), m_double(d) {}
    Value(std::string s) : m_type(Type::String), m_string(std::move(s)) {}
    Value(std::string_view s) : m_type(Type::String), m_string(s) {}
    Value(const char* s) : m_type(Type::String), m_string(s) {}
    template <typename T>
    Value(const std::optional<T>& o) {
        if (o)
            *this = Value(*o);
    }

    static Value array(std::vector<Value> items = {});
    static Value object(std::initializer_list<Member> members = {});

    Type type() const { return m_type; }
    bool is_null() const { return m_type == Type::Null; }
    bool is_bool() const { return m_type == Type::Bool; }
    bool is_number() const {
        return m_type == Type::Int || m_type == Type::UInt || m_type == Type::Double;
    }
    bool is_string() const { return m_type == Type::String; }
    bool is_array() const { return m_type == Type::Array; }
    bool is_object() const { return m_type == Type::Object; }

    bool as_bool() const { return m_bool; }
    std::int64_t as_int() const { return m_int; }     // Type::Int (negative integers)
    std::uint64_t as_uint() const { return m_uint; }  // Type::UInt (non-negative integers)
    double as_double() const;                         // any number
    const std::string& as_string() const { return m_string; }
    std::string& as_string() { return m_string; }

    const std::vector<Value>& items() const { return m_items; }
    std::vector<Value>& items() { return m_items; }
    const std::vector<Member>& members() const { return m_members; }
    std::vector<Member>& members() { return m_members; }

    // Appends an array element.
    Value& push_back(Value v);
    // Appends a member; the writer emits members in the order they were added.
    Value& add(std::string key, Value v);
    // The first member with this key, or nullptr.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    Position position() const { return m_position; }
    void set_position(Position p) { m_position = p; }
    // Where the key of members()[index] ends in the text (line 0 when not read from text).
    Position key_position(std::size_t index) const;

    // Structural equality; object members compare in order, numbers by exact value.
    bool operator==(const Value& other) const;

  private:
    friend class Parser;

    Type m_type = Type::Null;
    bool m_bool = false;
    std::int64_t m_int = 0;
    std::uint64_t m_uint = 0;
    double m_double = 0;
    std::string m_string;
    std::vector<Value> m_items;
    std::vector<Member> m_members;
    Position m_position;
    std::vector<Position> m_key_positions;  // parallel to m_members for parsed objects
};

// Parses one JSON text; only white space may follow the value. Nesting is limited to 127.
// Repeated object members are kept (typed readers reject them) and every value, key and
// object end carries its position.
Expected<Value, Error> parse(std::string_view text);

// Compact text: no blanks, members in order, strings escaped as the writer rules say.
std::string write(const Value& value);
// Two-space indented text ("key": value, empty containers as [] and {}).
std::string write_pretty(const Value& value);
// Appends the quoted, escaped form of a UTF-8 string.
void write_quoted(std::string& out, std::string_view text);

// ---- Typed reading -------------------------------------------------------------------------
//
// Readers are overloads of `std::optional<Error> read(const Value&, T&)`: nullopt on success.
// Record types add their own overload next to their definition (found by argument-dependent
// lookup), usually built with StructReader.

std::optional<Error> read(const Value& v, std::string& out);
std::optional<Error> read(const Value& v, bool& out);
std::optional<Error> read(const Value& v, std::uint32_t& out);
std::optional<Error> read(const Value& v, std::uint64_t& out);
std::optional<Error> read(const Value& v, std::int64_t& out);
std::optional<Error> read(const Value& v, double& out);
std::optional<Error> read(const Value& v, Value& out);
// A text that holds a secret, read straight into a buffer that wipes itself.
std::optional<Error> read(const Value& v, SecretString& out);

template <typename T>
std::optional<Error> read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return std::nullopt;
    }
    T inner{};
    if (auto e = read(v, inner))
        return e;
    out = std::move(inner);
    return std::nullopt;
}

// "invalid type: <what v is>, expected <expected>" at v's position.
Error invalid_type(const Value& v, std::string_view expected);
// "invalid value: <what v is>, expected <expected>" at v's position.
Error invalid_value(const Value& v, std::string_view expected);
// "unknown variant `word`, expected ..." listing the variants as the reader does.
Error unknown_variant(const Value& v, std::span<const std::string_view> variants);
// How a value is named in type messages: "integer `5`", "string \"x\"", "map", ...
std::string unexpected(const Value& v);

template <typename T>
std::optional<Error> read(const Value& v, std::vector<T>& out) {
    if (!v.is_array())
        return invalid_type(v, "a sequence");
    std::vector<T> result;
    result.reserve(v.items().size());
    for (const auto& item : v.items()) {
        T element{};
        if (auto e = read(item, element))
            return e;
        result.push_back(std::move(element));
    }
    out = std::move(result);
    return std::nullopt;
}

// Reads an enumeration word: the value must be a string naming one of the variants.
// Returns the variant's index. Any other JSON type fails as "invalid type: ..., expected enum
// <enum_name>".
Expected<std::size_t, Error> read_variant(const Value& v,
                                          std::span<const std::string_view> variants,
                                          std::string_view enum_name);

// How a unit enumeration's reader words two of its faults. Records written at different times
// word them differently, and both wordings reach stored files and the interface as they stand.
struct UnitEnumTexts {
    // Expected-text for a non-null value in the tagged form {"word": value}.
    std::string_view payload = "unit variant";
    // A value of another type read from text (it has a position) fails as the parser's
    // "expected value"; when false, and always for a value without position, it fails as
    // "invalid type: ..., expected string or map".
    bool other_type_from_text_is_syntax = true;
};

// Reads a unit enumeration, either as its word ("shell") or as the tagged form {"shell": null},
// and stores the word's index in `words`.
std::optional<Error> read_unit_enum(const Value& v, std::span<const std::string_view> words,
                                    std::size_t& index, const UnitEnumTexts& texts = {});

// Reads a struct from an object (members in any order, unknown ones skipped, a repeated
// known member rejected) or, where allowed, from an array of its members in declaration
// order. Errors are reported as a streaming reader meets them: the first in document order
// wins, and missing members come last.
//
//   StructReader r(v, "AppSettings", {"autoLockMinutes", "lockOnSleep", ...});
//   r.required("autoLockMinutes", s.auto_lock_minutes);
//   r.defaulted("autoCheckUpdates", s.auto_check_updates);
//   if (auto e = r.finish()) return e;
class StructReader {
  public:
    enum class ArrayForm { Accepted, Rejected };

    // `fields` lists every member in declaration order. In the array form, elements missing at
    // the end fail for required and optional members and keep the default for defaulted ones.
    StructReader(const Value& v, std::string_view struct_name,
                 std::initializer_list<std::string_view> fields,
                 ArrayForm array_form = ArrayForm::Accepted)
        : StructReader(v, struct_name, std::span<const std::string_view>(fields), array_form) {}
    StructReader(const Value& v, std::string_view struct_name,
                 std::span<const std::string_view> fields,
                 ArrayForm array_form = ArrayForm::Accepted);

    // A member that must be present (null is read as the type, so it fails unless T allows it).
    template <typename T>
    void required(std::string_view key, T& out) {
        read_member(key, Presence::Required, [&](const Value& v) { return read(v, out); });
    }
    // A member that may be missing or null (both read as none).
    template <typename T>
    void optional(std::string_view key, std::optional<T>& out) {
        out.reset();
        read_member(key, Presence::Optional, [&](const Value& v) { return read(v, out); });
    }
    // A member that keeps `out`'s current value (the default) when missing.
    template <typename T>
    void defaulted(std::string_view key, T& out) {
        read_member(key, Presence::Defaulted, [&](const Value& v) { return read(v, out); });
    }
    // A member read by a custom function when present; `when_missing` decides absence.
    template <typename F>
    void custom(std::string_view key, bool required_member, F&& reader) {
        read_member(key, required_member ? Presence::Required : Presence::Defaulted,
                    std::forward<F>(reader));
    }

    // The first error in document order, or nullopt when the record read.
    std::optional<Error> finish();

    // Whether the member was present (not missing; it may be null).
    bool present(std::string_view key) const;

  private:
    enum class Presence { Required, Optional, Defaulted };

    template <typename F>
    void read_member(std::string_view key, Presence presence, F&& reader) {
        const Value* v = locate(key, presence);
        if (!v)
            return;
        if (auto e = reader(*v))
            note_error(key, std::move(*e));
    }
    const Value* locate(std::string_view key, Presence presence);
    void note_error(std::string_view key, Error e);

    const Value& m_value;
    std::string m_struct_name;
    std::vector<std::string_view> m_fields;
    std::optional<Error> m_shape_error;  // wrong JSON type or array length
    // Per field: index of the member (object form) or element (array form), or -1.
    std::vector<long> m_index;
    std::optional<std::pair<long, Error>> m_first_error;  // keyed by document index
    std::vector<std::string_view> m_missing;
};

// Parses text and reads it as T with the overloads above; errors carry positions.
template <typename T>
std::optional<Error> read_text(std::string_view text, T& out) {
    auto parsed = parse(text);
    if (!parsed)
        return std::move(parsed).error();
    return read(parsed.value(), out);
}

}  // namespace orvane::json
