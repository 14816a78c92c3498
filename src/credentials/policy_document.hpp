#pragma once
// build_policy_document: the one place where a PolicyConfig becomes an IAM policy document
// (checked and normalised request, compact and pretty text, size limit, hash, summary and
// warnings), with the statement helpers it is made of.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

// IAM's limit for a managed policy, in characters other than white space.
inline constexpr std::size_t kPolicySizeLimit = 6144;
inline constexpr std::size_t kMaxSourceIps = 50;
inline constexpr std::size_t kMaxPrefixChars = 512;

struct PolicyPreview {
    std::string document_pretty;
    std::string document;  // the exact text sent to IAM and stored
    std::string hash;
    std::vector<std::string> capabilities;
    std::vector<std::string> warnings;
    store::PolicyConfig config;  // the normalised request
    std::uint64_t size_chars = 0;
};
// The answer of policy_preview.
constexpr auto describe(const PolicyPreview*) {
    using P = PolicyPreview;
    return json::record<P>("PolicyPreview", json::field("documentPretty", &P::document_pretty),
                           json::field("document", &P::document), json::field("hash", &P::hash),
                           json::field("capabilities", &P::capabilities),
                           json::field("warnings", &P::warnings), json::field("config", &P::config),
                           json::field("sizeChars", &P::size_chars));
}

// Checks and normalises the request, then renders it. The first failing check is returned
// as a validation error.
Result<PolicyPreview> build_policy_document(store::PolicyConfig config);

// An Allow statement {"Sid","Effect","Action","Resource"[,"Condition"]}; the condition starts
// from the shared map and takes the extra map's entries after it. Either map may be null.
json::Value build_allow_statement(std::string_view sid, std::span<const std::string> actions,
                                  std::span<const std::string> resources,
                                  const json::Value* extra_condition,
                                  const json::Value* shared_condition);

// The object ARNs of the scopes, scope after scope.
std::vector<std::string> scope_resources(std::span<const store::BucketScope> scopes);

// Characters (Unicode scalar values) of a text that are not White_Space.
std::size_t count_policy_chars(std::string_view text);

}  // namespace orvane::credentials
