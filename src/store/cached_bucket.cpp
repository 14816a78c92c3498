/*
 * Writes and reads a TagPair as the two-element JSON array [key, value].
 */
#include "store/cached_bucket.hpp"

namespace orvane::store {

json::Value to_json(const TagPair& tag) {
    return json::Value::array({json::Value(tag.key), json::Value(tag.value)});
}

// A non-array fails as a wrong type, and an array of any other length, such as three items, fails
// with that length; out is set only after both strings read.
std::optional<json::Error> read(const json::Value& v, TagPair& out) {
    if (!v.is_array())
        return json::invalid_type(v, "a tuple of size 2");
    if (v.items().size() != 2)
        return json::Error{
            "invalid length " + std::to_string(v.items().size()) + ", expected a tuple of size 2",
            v.position()};
    TagPair tag;
    if (auto e = json::read(v.items()[0], tag.key))
        return e;
    if (auto e = json::read(v.items()[1], tag.value))
        return e;
    out = std::move(tag);
    return std::nullopt;
}

}  // namespace orvane::store
