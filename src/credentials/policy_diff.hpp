#pragma once
// diff_policy_configs: the plain sentences that say what replacing one policy request with
// another grants (widening) and takes away (narrowing).

#include <string>
#include <vector>

#include "base/json.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

struct PolicyDiff {
    bool widened = false;
    std::vector<std::string> widening_reasons;
    std::vector<std::string> narrowing_reasons;
    bool unchanged = true;

    bool operator==(const PolicyDiff&) const = default;
};

// Compares two normalised requests exactly as given (byte-wise texts); the template is not
// compared. Reasons come in block order: actions, buckets, TLS, source IPs, guardrails.
PolicyDiff diff_policy_configs(const store::PolicyConfig& before, const store::PolicyConfig& after);

// {"widened","wideningReasons","narrowingReasons","unchanged"}.
json::Value write_policy_diff(const PolicyDiff& diff);

}  // namespace orvane::credentials
