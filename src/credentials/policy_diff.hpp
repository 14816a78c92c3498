#pragma once
// diff_policy_configs: the plain sentences that say what replacing one policy request with
// another grants (widening) and takes away (narrowing).

#include <string>
#include <vector>

#include "base/json_record.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

struct PolicyDiff {
    bool widened = false;
    std::vector<std::string> widening_reasons;
    std::vector<std::string> narrowing_reasons;
    bool unchanged = true;

    bool operator==(const PolicyDiff&) const = default;
};
constexpr auto describe(const PolicyDiff*) {
    using D = PolicyDiff;
    return json::record<D>("PolicyDiff", json::field("widened", &D::widened),
                           json::field("wideningReasons", &D::widening_reasons),
                           json::field("narrowingReasons", &D::narrowing_reasons),
                           json::field("unchanged", &D::unchanged));
}

// Compares two normalised requests exactly as given (byte-wise texts); the template is not
// compared. Reasons come in block order: actions, buckets, TLS, source IPs, guardrails.
PolicyDiff diff_policy_configs(const store::PolicyConfig& before, const store::PolicyConfig& after);

}  // namespace orvane::credentials
