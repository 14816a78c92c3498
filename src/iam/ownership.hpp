#pragma once
// The ownership check run before the program changes an IAM user or managed policy: the
// resource must lie in the credential's account and carry the program's tags for that record.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "iam/iam_records.hpp"

namespace orvane::iam {

inline constexpr std::string_view kManagedTag = "orvane:managed";
inline constexpr std::string_view kCredentialIdTag = "orvane:credential-id";
inline constexpr std::string_view kMarkerTag = "orvane:marker";

// What the local credential record expects of the resource.
struct OwnershipExpectation {
    std::string credential_id;
    std::string ownership_marker;
    std::string aws_account_id;
};

// The 12-digit account field of an ARN ("arn:partition:service:region:account:..."), or none.
std::optional<std::string> arn_account_id(std::string_view arn);
// The value of the first "orvane:marker" tag, or none.
std::optional<std::string> marker_tag_value(const TagList& tags);
// Nothing when the resource is ours for this record; otherwise an ownership error naming the
// first mismatch. `kind` is "IAM user" or "IAM policy".
Status verify_managed_resource(std::string_view kind, std::string_view arn, const TagList& tags,
                               const OwnershipExpectation& expectation);

}  // namespace orvane::iam
