#pragma once
// Enumerations as lower snake_case words: the word of a value, the strict JSON reading (the word
// as a string, or an object whose only member is the word with null) and the lenient reading of
// a plain column, where an unknown word gives the enumeration's fallback.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"

namespace orvane::store {

template <typename E, std::size_t N>
std::string_view enum_word(const std::array<std::string_view, N>& words, E value) {
    return words[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match; anything else gives `fallback`.
template <typename E, std::size_t N>
E enum_from_word(const std::array<std::string_view, N>& words, std::string_view word, E fallback) {
    for (std::size_t i = 0; i < N; ++i) {
        if (words[i] == word)
            return static_cast<E>(i);
    }
    return fallback;
}

template <typename E, std::size_t N>
std::optional<json::Error> read_enum(const json::Value& v,
                                     const std::array<std::string_view, N>& words, E& out) {
    std::size_t index = 0;
    if (auto e = json::read_unit_enum(v, words, index))
        return e;
    out = static_cast<E>(index);
    return std::nullopt;
}

}  // namespace orvane::store
