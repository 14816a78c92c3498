#pragma once
// The 18 S3 actions the program can grant (S3ActionCatalogue), lookup by exact name, and the
// five access templates offered as ready-made action sets.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

enum class S3ActionLevel { Bucket, Object };
inline constexpr std::array<std::string_view, 2> kS3ActionLevelNames = {"bucket", "object"};
constexpr auto describe(const S3ActionLevel*) {
    return json::enumeration<S3ActionLevel>("S3ActionLevel", kS3ActionLevelNames);
}

// A catalogue row, as policy_actions answers it.
struct S3ActionInfo {
    std::string action;
    std::string description;
    S3ActionLevel level;
    // True when requests carry the "s3:prefix" key, so listing can be confined to prefixes.
    bool prefix_conditionable;
};
constexpr auto describe(const S3ActionInfo*) {
    using A = S3ActionInfo;
    return json::record<A>("S3ActionInfo", json::field("action", &A::action),
                           json::field("level", &A::level),
                           json::field("description", &A::description),
                           json::field("prefixConditionable", &A::prefix_conditionable));
}

// A template, as policy_templates answers it.
struct PolicyTemplateInfo {
    store::PolicyTemplate id;
    std::string label;
    std::vector<std::string> actions;
};
constexpr auto describe(const PolicyTemplateInfo*) {
    using T = PolicyTemplateInfo;
    return json::record<T>("PolicyTemplateInfo", json::field("id", &T::id),
                           json::field("label", &T::label), json::field("actions", &T::actions));
}

// The catalogue rows in their fixed order.
const std::vector<S3ActionInfo>& s3_action_catalogue();
// Exact, case-sensitive match of the whole name; callers trim first.
const S3ActionInfo* find_s3_action(std::string_view action);

// The default action list of a template (empty for custom), in the order the interface shows.
const std::vector<std::string>& template_actions(store::PolicyTemplate t);
// The five templates in declaration order.
const std::vector<PolicyTemplateInfo>& policy_template_infos();

}  // namespace orvane::credentials
