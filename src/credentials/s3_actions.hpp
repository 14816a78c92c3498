#pragma once
// The 18 S3 actions the program can grant (S3ActionCatalogue), lookup by exact name, and the
// five access templates offered as ready-made action sets.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

enum class S3ActionLevel { Bucket, Object };

struct S3ActionInfo {
    std::string_view action;
    std::string_view description;
    S3ActionLevel level;
    // True when requests carry the "s3:prefix" key, so listing can be confined to prefixes.
    bool prefix_conditionable;
};

struct PolicyTemplateInfo {
    store::PolicyTemplate id;
    std::string_view label;
    std::span<const std::string_view> actions;
};

// The catalogue rows in their fixed order.
std::span<const S3ActionInfo> s3_action_catalogue();
// Exact, case-sensitive match of the whole name; callers trim first.
const S3ActionInfo* find_s3_action(std::string_view action);
std::string_view s3_action_level_name(S3ActionLevel level);

// The default action list of a template (empty for custom), in the order the interface shows.
std::span<const std::string_view> template_actions(store::PolicyTemplate t);
// The five templates in declaration order.
std::span<const PolicyTemplateInfo> policy_template_infos();

// Command results: the catalogue rows {"action","level","description","prefixConditionable"}
// and the templates {"id","label","actions"}.
json::Value write_s3_action_catalogue();
json::Value write_policy_templates();

}  // namespace orvane::credentials
