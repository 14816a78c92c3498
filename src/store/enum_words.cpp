#include "store/enum_words.hpp"

namespace orvane::store {

namespace {

std::optional<json::Error> match_word(const json::Value& word,
                                      std::span<const std::string_view> words, std::size_t& index) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == word.as_string()) {
            index = i;
            return std::nullopt;
        }
    }
    return json::unknown_variant(word, words);
}

}  // namespace

std::optional<json::Error> read_enum_word(const json::Value& v,
                                          std::span<const std::string_view> words,
                                          std::size_t& index) {
    if (v.is_string())
        return match_word(v, words, index);
    if (v.is_object()) {
        if (v.members().size() != 1)
            return json::invalid_value(v, "map with a single key");
        const auto& [name, inner] = v.members().front();
        json::Value word(name);
        word.set_position(v.position());
        if (auto e = match_word(word, words, index))
            return e;
        if (!inner.is_null())
            return json::invalid_type(inner, "unit variant");
        return std::nullopt;
    }
    // A text reader meets a token that can start no enumeration; a value handed over by the
    // framework has no position and gets the type message instead.
    if (v.position().line != 0)
        return json::Error{"expected value", v.position()};
    return json::invalid_type(v, "string or map");
}

}  // namespace orvane::store
