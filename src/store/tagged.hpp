#pragma once
// Reading a union tagged by its member "type": the tag set aside wherever it stands, the other
// members kept for the variant's own reader.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.hpp"

namespace orvane::store {

struct TaggedObject {
    std::size_t variant = 0;  // index of the tag's word
    json::Value rest;         // every other member, in document order
};

// Fails when `v` is no object (naming "internally tagged enum <enum_name>"), on a repeated or
// missing tag, on a tag that is not a string and on an unknown tag word (each as soon as it is
// met, as a streaming reader would). The other members are buffered the way a
// streaming reader buffers them: their errors are reported at the end of the whole object.
std::optional<json::Error> split_tagged(const json::Value& v, std::string_view enum_name,
                                        std::span<const std::string_view> tags, TaggedObject& out);

// Overwrites every string of a value in place (for values parsed from secret text).
void wipe_strings(json::Value& v);

}  // namespace orvane::store
