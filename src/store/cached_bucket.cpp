#include "store/cached_bucket.hpp"

namespace orvane::store {

namespace {

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

std::optional<json::Error> read_tag_pair(const json::Value& v, TagPair& out) {
    if (!v.is_array())
        return json::invalid_type(v, "a tuple of size 2");
    if (v.items().size() != 2)
        return json::Error{
            "invalid length " + std::to_string(v.items().size()) + ", expected a tuple of size 2",
            v.position()};
    TagPair pair;
    if (auto e = json::read(v.items()[0], pair.first))
        return e;
    if (auto e = json::read(v.items()[1], pair.second))
        return e;
    out = std::move(pair);
    return std::nullopt;
}

}  // namespace

json::Value write_tags(const std::vector<TagPair>& tags) {
    json::Value out = json::Value::array();
    out.items().reserve(tags.size());
    for (const auto& [key, value] : tags)
        out.push_back(json::Value::array({json::Value(key), json::Value(value)}));
    return out;
}

std::optional<json::Error> read_tags(const json::Value& v, std::vector<TagPair>& out) {
    if (!v.is_array())
        return json::invalid_type(v, "a sequence");
    std::vector<TagPair> tags;
    tags.reserve(v.items().size());
    for (const auto& item : v.items()) {
        TagPair pair;
        if (auto e = read_tag_pair(item, pair))
            return e;
        tags.push_back(std::move(pair));
    }
    out = std::move(tags);
    return std::nullopt;
}

json::Value write_cached_bucket(const CachedBucket& b) {
    json::Value out = json::Value::object();
    out.add("accountPk", b.account_pk);
    out.add("name", b.name);
    out.add("region", optional_text(b.region));
    out.add("creationDate", optional_text(b.creation_date));
    out.add("accessible", b.accessible);
    out.add("versioning", optional_text(b.versioning));
    out.add("tags", b.tags ? write_tags(*b.tags) : json::Value());
    out.add("fetchedAt", b.fetched_at);
    return out;
}

json::Value write_cached_bucket_list(const std::vector<CachedBucket>& buckets) {
    json::Value out = json::Value::array();
    out.items().reserve(buckets.size());
    for (const auto& bucket : buckets) out.push_back(write_cached_bucket(bucket));
    return out;
}

std::optional<json::Error> read(const json::Value& v, CachedBucket& out) {
    CachedBucket b;
    json::StructReader r(v, "CachedBucket",
                         {"accountPk", "name", "region", "creationDate", "accessible", "versioning",
                          "tags", "fetchedAt"});
    r.required("accountPk", b.account_pk);
    r.required("name", b.name);
    r.optional("region", b.region);
    r.optional("creationDate", b.creation_date);
    r.required("accessible", b.accessible);
    r.optional("versioning", b.versioning);
    // Optional members: missing and null both read as no tags.
    r.custom("tags", false, [&](const json::Value& tags) -> std::optional<json::Error> {
        if (tags.is_null())
            return std::nullopt;
        std::vector<TagPair> pairs;
        if (auto e = read_tags(tags, pairs))
            return e;
        b.tags = std::move(pairs);
        return std::nullopt;
    });
    r.required("fetchedAt", b.fetched_at);
    if (auto e = r.finish())
        return e;
    out = std::move(b);
    return std::nullopt;
}

std::optional<json::Error> read_cached_bucket_list(const json::Value& v,
                                                   std::vector<CachedBucket>& out) {
    return json::read(v, out);
}

}  // namespace orvane::store
