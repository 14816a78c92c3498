#pragma once
// CachedBucket: one S3 bucket remembered for one account, with its JSON writer and reader and
// the tag form (a JSON array of [key, value] pairs, never an object).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace orvane::store {

using TagPair = std::pair<std::string, std::string>;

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

json::Value write_tags(const std::vector<TagPair>& tags);
// Reads the tag form: an array of two-element arrays of strings.
std::optional<json::Error> read_tags(const json::Value& v, std::vector<TagPair>& out);

json::Value write_cached_bucket(const CachedBucket& bucket);
json::Value write_cached_bucket_list(const std::vector<CachedBucket>& buckets);

std::optional<json::Error> read(const json::Value& v, CachedBucket& out);
std::optional<json::Error> read_cached_bucket_list(const json::Value& v,
                                                   std::vector<CachedBucket>& out);

}  // namespace orvane::store
