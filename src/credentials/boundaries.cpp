#include "credentials/boundaries.hpp"

#include "iam/iam_api.hpp"

namespace orvane::credentials {

json::Value to_json(const PolicyTag& tag) {
    return json::Value::array({json::Value(tag.key), json::Value(tag.value)});
}

namespace {

BoundaryPolicy boundary_policy(const iam::PolicySummary& policy) {
    BoundaryPolicy out;
    out.policy_name = policy.policy_name;
    out.arn = policy.arn;
    out.default_version_id = policy.default_version_id;
    out.attachment_count = policy.attachment_count;
    out.tags.reserve(policy.tags.size());
    for (const auto& [key, value] : policy.tags) out.tags.push_back(PolicyTag{key, value});
    out.description = policy.description;
    return out;
}

}  // namespace

Result<std::vector<BoundaryPolicy>> list_boundaries(iam::IamApi& iam) {
    // Nothing is filtered: the program's own policies are offered like any other.
    ORVANE_TRY_ASSIGN(auto policies, iam.list_policies());
    std::vector<BoundaryPolicy> out;
    out.reserve(policies.size());
    for (const auto& policy : policies) out.push_back(boundary_policy(policy));
    return out;
}

}  // namespace orvane::credentials
