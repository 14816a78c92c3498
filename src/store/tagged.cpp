#include "store/tagged.hpp"

#include <string>

#include "base/secret.hpp"

namespace orvane::store {

namespace {

constexpr std::string_view k_tag = "type";

void set_positions(json::Value& v, json::Position position) {
    v.set_position(position);
    for (auto& item : v.items()) set_positions(item, position);
    for (auto& member : v.members()) set_positions(member.second, position);
}

std::optional<json::Error> match_tag(const json::Value& tag, std::span<const std::string_view> tags,
                                     std::size_t& index) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tags[i] == tag.as_string()) {
            index = i;
            return std::nullopt;
        }
    }
    return json::unknown_variant(tag, tags);
}

}  // namespace

std::optional<json::Error> split_tagged(const json::Value& v, std::string_view enum_name,
                                        std::span<const std::string_view> tags, TaggedObject& out) {
    if (!v.is_object())
        return json::invalid_type(v, "internally tagged enum " + std::string(enum_name));
    bool tagged = false;
    out.rest = json::Value::object();
    const auto& members = v.members();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& [key, value] = members[i];
        if (key != k_tag) {
            out.rest.add(key, value);
            continue;
        }
        if (tagged)
            return json::Error{"duplicate field `type`", v.key_position(i)};
        if (!value.is_string())
            return json::invalid_type(value, "variant identifier");
        if (auto e = match_tag(value, tags, out.variant))
            return e;
        tagged = true;
    }
    if (!tagged)
        return json::Error{"missing field `type`", v.position()};
    set_positions(out.rest, v.position());
    return std::nullopt;
}

void wipe_strings(json::Value& v) {
    if (v.is_string()) {
        std::string& s = v.as_string();
        secure_zero(s.data(), s.size());
        s.clear();
    }
    for (auto& item : v.items()) wipe_strings(item);
    for (auto& member : v.members()) wipe_strings(member.second);
}

}  // namespace orvane::store
