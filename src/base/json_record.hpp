#pragma once
// Records described once. A record lists its JSON members in one field table, and that table
// drives its reader, its writer and the TypeScript type the command contract prints, so a new
// member is added in one place and the interface's type follows it:
//
//   struct Workspace {
//       std::string id;
//       std::optional<std::string> color;
//   };
//   constexpr auto describe(const Workspace*) {
//       return json::record<Workspace>("Workspace", json::field("id", &Workspace::id),
//                                      json::field("color", &Workspace::color));
//   }
//
// `describe` sits beside the record, in its namespace (found by argument-dependent lookup).
// A member of type std::optional is read as optional (missing or null give none) and written
// as null when empty; `defaulted` keeps the member's default when it is missing. A record
// whose reader has rules of its own keeps a `read` overload beside it: an ordinary function
// is preferred to the generic one below, and the table still drives the writer and the type.
// Enumerations are described by their words (`enumeration`), and a record whose JSON form no
// table can say (a tagged union) by its TypeScript text (`opaque`), beside its own reader and
// writer.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/secret.hpp"

namespace orvane::json {

// The JSON null as a value of its own: the answer of a command that answers nothing, the
// payload of an event that carries nothing.
struct Null {
    bool operator==(const Null&) const = default;
};

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <typename R, typename M>
struct Field {
    using Record = R;
    using Member = M;
    std::string_view key;
    M R::*member;
    Presence presence;
};

// A member written from the record but never read back (a value derived when writing, such as
// a status): the reader skips it like any member it does not know.
template <typename R, typename M>
struct Derived {
    using Record = R;
    using Member = M;
    std::string_view key;
    M (*get)(const R&);
};

template <typename M>
struct IsOptional : std::false_type {};
template <typename M>
struct IsOptional<std::optional<M>> : std::true_type {};

template <typename R, typename M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
    return {key, member, IsOptional<M>::value ? Presence::Optional : Presence::Required};
}
template <typename R, typename M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::Defaulted};
}
template <typename R, typename M>
constexpr Derived<R, M> derived(std::string_view key, M (*get)(const R&)) {
    return {key, get};
}

template <typename R, typename... Fs>
struct RecordDescription {
    using Record = R;
    std::string_view name;
    std::tuple<Fs...> fields;
};

template <typename R, typename... Fs>
constexpr RecordDescription<R, Fs...> record(std::string_view name, Fs... fields) {
    static_assert((std::is_same_v<typename Fs::Record, R> && ...),
                  "every field must belong to the record it describes");
    return {name, std::tuple<Fs...>(fields...)};
}

// A unit enumeration written as one of its words, in the enumeration's order.
template <typename E>
struct EnumDescription {
    using Record = E;
    std::string_view name;
    std::span<const std::string_view> words;
    UnitEnumTexts texts{};
};

template <typename E>
constexpr EnumDescription<E> enumeration(std::string_view name,
                                         std::span<const std::string_view> words,
                                         UnitEnumTexts texts = {}) {
    return {name, words, texts};
}

// A record with a JSON form of its own: its TypeScript type is given as text, and its reader
// and writer are written beside it.
template <typename R>
struct OpaqueDescription {
    using Record = R;
    std::string_view name;
    std::string_view typescript;
};

template <typename R>
constexpr OpaqueDescription<R> opaque(std::string_view name, std::string_view typescript) {
    return {name, typescript};
}

template <typename T>
concept Described = requires(const T* p) {
    describe(p);
};

template <typename T>
constexpr auto description_of() {
    return describe(static_cast<const T*>(nullptr));
}

template <typename D>
struct IsRecordDescription : std::false_type {};
template <typename R, typename... Fs>
struct IsRecordDescription<RecordDescription<R, Fs...>> : std::true_type {};
template <typename D>
struct IsEnumDescription : std::false_type {};
template <typename E>
struct IsEnumDescription<EnumDescription<E>> : std::true_type {};

template <typename T>
concept DescribedRecord =
    Described<T> && IsRecordDescription<std::remove_cvref_t<decltype(description_of<T>())>>::value;
template <typename T>
concept DescribedEnum =
    Described<T> && IsEnumDescription<std::remove_cvref_t<decltype(description_of<T>())>>::value;

template <typename F>
struct IsDerived : std::false_type {};
template <typename R, typename M>
struct IsDerived<Derived<R, M>> : std::true_type {};

// ---- Reading -------------------------------------------------------------------------------

// The keys the reader knows, in table order (derived members left out).
template <typename D>
std::vector<std::string_view> read_keys(const D& d) {
    std::vector<std::string_view> keys;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    if constexpr (!IsDerived<std::remove_cvref_t<decltype(f)>>::value)
                        keys.push_back(f.key);
                }(),
                ...);
        },
        d.fields);
    return keys;
}

template <DescribedRecord T>
std::optional<Error> read(const Value& v, T& out) {
    static constexpr auto d = description_of<T>();
    static const std::vector<std::string_view> keys = read_keys(d);
    StructReader reader(v, d.name, std::span<const std::string_view>(keys));
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    using F = std::remove_cvref_t<decltype(f)>;
                    if constexpr (!IsDerived<F>::value) {
                        auto& member = out.*(f.member);
                        if (f.presence == Presence::Defaulted) {
                            reader.defaulted(f.key, member);
                        } else if constexpr (IsOptional<typename F::Member>::value) {
                            reader.optional(f.key, member);
                        } else {
                            reader.required(f.key, member);
                        }
                    }
                }(),
                ...);
        },
        d.fields);
    return reader.finish();
}

template <DescribedEnum E>
std::optional<Error> read(const Value& v, E& out) {
    static constexpr auto d = description_of<E>();
    std::size_t index = 0;
    if (auto e = read_unit_enum(v, d.words, index, d.texts))
        return e;
    out = static_cast<E>(index);
    return std::nullopt;
}

// ---- Writing -------------------------------------------------------------------------------
//
// Writers are overloads of `Value to_json(const T&)`; a record's own overload (found by
// argument-dependent lookup) wins over the generic ones.

// Declared ahead of the containers' writers, so an optional or a list of described records,
// enumerations or lists finds them: the namespaces argument-dependent lookup searches (the
// record's own, std) do not hold them.
template <DescribedRecord T>
Value to_json(const T& record);
template <DescribedEnum E>
Value to_json(E value);
template <typename T>
Value to_json(const std::vector<T>& items);

inline Value to_json(const Null&) {
    return Value();
}
inline Value to_json(const std::string& s) {
    return Value(s);
}
inline Value to_json(bool b) {
    return Value(b);
}
template <typename N>
requires(std::integral<N> && !std::same_as<N, bool>) || std::floating_point<N> Value to_json(N n) {
    return Value(n);
}
inline Value to_json(const Value& v) {
    return v;
}
template <typename T>
Value to_json(const std::optional<T>& o) {
    if (!o)
        return Value();
    using json::to_json;
    return to_json(*o);
}
template <typename T>
Value to_json(const std::vector<T>& items) {
    using json::to_json;
    Value out = Value::array();
    out.items().reserve(items.size());
    for (const auto& item : items) out.push_back(to_json(item));
    return out;
}

template <DescribedRecord T>
Value to_json(const T& record) {
    static constexpr auto d = description_of<T>();
    Value out = Value::object();
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    using json::to_json;
                    using F = std::remove_cvref_t<decltype(f)>;
                    if constexpr (IsDerived<F>::value)
                        out.add(std::string(f.key), to_json(f.get(record)));
                    else
                        out.add(std::string(f.key), to_json(record.*(f.member)));
                }(),
                ...);
        },
        d.fields);
    return out;
}

template <DescribedEnum E>
Value to_json(E value) {
    static constexpr auto d = description_of<E>();
    return Value(d.words[static_cast<std::size_t>(value)]);
}

// ---- TypeScript ----------------------------------------------------------------------------

// The TypeScript declarations a set of types needs, each record once, in the order first met.
class TypeScriptTypes {
  public:
    // Whether `name` is new; the caller then writes its declaration with `declare`.
    bool first_time(std::string_view name);
    void declare(std::string_view name, std::string body);

    struct Declaration {
        std::string name;
        std::string body;  // the right-hand side of `export type Name = ...`
    };
    const std::vector<Declaration>& declarations() const { return m_declarations; }

  private:
    std::vector<std::string> m_seen;
    std::vector<Declaration> m_declarations;
};

template <typename T>
struct TypeScriptOf;

// The TypeScript type of T, declaring every record it reaches.
template <typename T>
std::string typescript_type(TypeScriptTypes& types) {
    return TypeScriptOf<std::remove_cvref_t<T>>::name(types);
}

template <>
struct TypeScriptOf<Null> {
    static std::string name(TypeScriptTypes&) { return "null"; }
};
template <>
struct TypeScriptOf<std::string> {
    static std::string name(TypeScriptTypes&) { return "string"; }
};
template <>
struct TypeScriptOf<SecretString> {
    static std::string name(TypeScriptTypes&) { return "string"; }
};
template <>
struct TypeScriptOf<bool> {
    static std::string name(TypeScriptTypes&) { return "boolean"; }
};
template <>
struct TypeScriptOf<Value> {
    static std::string name(TypeScriptTypes&) { return "unknown"; }
};
template <typename N>
requires(std::integral<N> && !std::same_as<N, bool>) ||
    std::floating_point<N> struct TypeScriptOf<N> {
    static std::string name(TypeScriptTypes&) { return "number"; }
};
template <typename T>
struct TypeScriptOf<std::optional<T>> {
    static std::string name(TypeScriptTypes& types) {
        return typescript_type<T>(types) + " | null";
    }
};
template <typename T>
struct TypeScriptOf<std::vector<T>> {
    static std::string name(TypeScriptTypes& types) {
        std::string inner = typescript_type<T>(types);
        if (inner.find(' ') != std::string::npos)
            return "(" + inner + ")[]";
        return inner + "[]";
    }
};

std::string typescript_union(std::span<const std::string_view> words);

template <Described T>
struct TypeScriptOf<T> {
    static std::string name(TypeScriptTypes& types) {
        static constexpr auto d = description_of<T>();
        using D = std::remove_cvref_t<decltype(d)>;
        if (!types.first_time(d.name))
            return std::string(d.name);
        if constexpr (IsRecordDescription<D>::value) {
            std::string body = "{";
            bool first = true;
            std::apply(
                [&](const auto&... f) {
                    (
                        [&] {
                            body += first ? " " : "; ";
                            first = false;
                            body += f.key;
                            body += ": ";
                            body +=
                                typescript_type<typename std::remove_cvref_t<decltype(f)>::Member>(
                                    types);
                        }(),
                        ...);
                },
                d.fields);
            body += first ? "}" : " }";
            types.declare(d.name, std::move(body));
        } else if constexpr (IsEnumDescription<D>::value) {
            types.declare(d.name, typescript_union(d.words));
        } else {
            types.declare(d.name, std::string(d.typescript));
        }
        return std::string(d.name);
    }
};

}  // namespace orvane::json
