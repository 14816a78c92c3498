#pragma once
// Small builders shared by the policy tests.

#include <stdexcept>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "store/policy_config.hpp"

namespace orvane::testing_policy {

inline store::BucketScope bucket(std::string name, std::vector<std::string> prefixes = {}) {
    return store::BucketScope{std::move(name), std::move(prefixes)};
}

inline store::PolicyConfig config(std::vector<store::BucketScope> buckets,
                                  std::vector<std::string> actions) {
    store::PolicyConfig c;
    c.buckets = std::move(buckets);
    c.actions = std::move(actions);
    return c;
}

// Parses JSON text that the test itself wrote; a fault there is a broken test.
inline json::Value parse_or_die(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed)
        throw std::runtime_error("test JSON does not parse: " + parsed.error().describe());
    return std::move(parsed).value();
}

}  // namespace orvane::testing_policy
