#pragma once
// CachedBucket: one S3 bucket remembered for one account, described once for its JSON form,
// and its tags in their own form (a JSON array of [key, value] pairs, never an object).

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_record.hpp"

namespace orvane::store {

// One bucket tag, kept in the order S3 answered.
struct TagPair {
    std::string key;
    std::string value;

    bool operator==(const TagPair&) const = default;
};
// A tag is written as the two-element array [key, value], which no field table can say.
constexpr auto describe(const TagPair*) {
    return json::opaque<TagPair>("TagPair", "[string, string]");
}
json::Value to_json(const TagPair& tag);
// Reads the two-element array of strings.
std::optional<json::Error> read(const json::Value& v, TagPair& out);

struct CachedBucket {
    std::string account_pk;
    std::string name;
    std::optional<std::string> region;
    std::optional<std::string> creation_date;
    std::string accessible;
    std::optional<std::string> versioning;
    std::optional<std::vector<TagPair>> tags;  // none: never read
    std::string fetched_at;

    bool operator==(const CachedBucket&) const = default;
};
constexpr auto describe(const CachedBucket*) {
    using B = CachedBucket;
    return json::record<B>(
        "CachedBucket", json::field("accountPk", &B::account_pk), json::field("name", &B::name),
        json::field("region", &B::region), json::field("creationDate", &B::creation_date),
        json::field("accessible", &B::accessible), json::field("versioning", &B::versioning),
        json::field("tags", &B::tags), json::field("fetchedAt", &B::fetched_at));
}

}  // namespace orvane::store
