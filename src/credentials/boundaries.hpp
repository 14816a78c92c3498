#pragma once
// boundaries_list: the account's customer-managed policies, offered as permission boundaries
// for a new credential's IAM user.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json_record.hpp"

namespace orvane::iam {
class IamApi;
}  // namespace orvane::iam

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

// One tag of a policy, written as the pair [key, value] in the order IAM gave it.
struct PolicyTag {
    std::string key;
    std::string value;
};
constexpr auto describe(const PolicyTag*) {
    return json::opaque<PolicyTag>("PolicyTag", "[string, string]");
}
json::Value to_json(const PolicyTag& tag);

// A customer-managed policy as the wizard lists it; a member IAM leaves out keeps its
// default ("" for texts, "v1" for the version, no tags, a null description).
struct BoundaryPolicy {
    std::string policy_name;
    std::string arn;
    std::string default_version_id;
    std::int32_t attachment_count = 0;
    std::vector<PolicyTag> tags;
    std::optional<std::string> description;
};
constexpr auto describe(const BoundaryPolicy*) {
    using B = BoundaryPolicy;
    return json::record<B>(
        "BoundaryPolicy", json::field("policyName", &B::policy_name), json::field("arn", &B::arn),
        json::field("defaultVersionId", &B::default_version_id),
        json::field("attachmentCount", &B::attachment_count), json::field("tags", &B::tags),
        json::field("description", &B::description));
}

// Every customer-managed policy of the account behind `iam`, over every page, in IAM's order.
Result<std::vector<BoundaryPolicy>> list_boundaries(iam::IamApi& iam);

void register_boundaries_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
