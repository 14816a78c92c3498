#pragma once
// What a new credential is born with: the provisioning request and its reader, the IAM user
// and policy names, the ownership tags, the boundary ARN check and the program's
// own time stamps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "iam/iam_records.hpp"
#include "store/credential_records.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

// Every user and policy the program creates lives under this path, and the policy search of a
// repeated step looks only there.
inline constexpr std::string_view kIamPath = "/orvane/";

struct ProvisionRequest {
    std::string workspace_id;
    std::string account_pk;
    store::CredentialMetadata metadata;
    store::PolicyConfig policy_config;
    std::optional<std::string> permission_boundary_arn;
    std::optional<std::uint32_t> rotation_days;
};
constexpr auto describe(const ProvisionRequest*) {
    return json::record<ProvisionRequest>(
        "ProvisionRequest", json::field("workspaceId", &ProvisionRequest::workspace_id),
        json::field("accountPk", &ProvisionRequest::account_pk),
        json::field("metadata", &ProvisionRequest::metadata),
        json::field("policyConfig", &ProvisionRequest::policy_config),
        json::field("permissionBoundaryArn", &ProvisionRequest::permission_boundary_arn),
        json::field("rotationDays", &ProvisionRequest::rotation_days));
}

// Object form (unknown members skipped, repeats refused) or the array of the six values.
std::optional<json::Error> read(const json::Value& v, ProvisionRequest& out);

// Accepts "arn:<partition>:iam:<region>:<account>:policy/..." (six or more ":" parts).
Status parse_policy_arn(std::string_view arn);

struct IamNames {
    std::string user_name;
    std::string policy_name;
};
// "cvn-<slug>-<6 hex>" and "<user name>-policy", with a fresh random suffix.
Result<IamNames> make_iam_names(std::string_view name);
// The same with the suffix given (the slug is cut so the user name stays within 64 chars).
IamNames iam_names_with_suffix(std::string_view name, std::string_view suffix);

// 2n lower-case hex digits of n fresh random bytes.
Result<std::string> random_hex(std::size_t n);

// The program's own time stamps: UTC, whole seconds, "+00:00".
std::string rfc3339(clock::WallTime t);
std::string now_rfc3339();
// `from` plus whole days; none when the result lies beyond the year 9999.
std::optional<std::string> rotation_due_at(clock::WallTime from, std::uint32_t days);

// The text when it holds anything but white space, else none.
std::optional<std::string> non_blank(const std::optional<std::string>& text);

// Unicode letters and numbers and " _.:/=+-@" kept, everything else dropped, at most 256
// characters.
std::string sanitize_tag_value(std::string_view text);
// The ownership and description tags of the credential's user and policy, in a fixed order;
// tags whose value is empty are left out.
iam::TagList build_iam_tags(const store::CredentialRecord& credential);
// "Managed by Orvane for credential '<name>'".
std::string managed_policy_description(std::string_view credential_name);

}  // namespace orvane::credentials
