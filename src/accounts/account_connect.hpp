#pragma once
// Connecting an account: a fresh session, the identity and its checks, the 27-action
// permission probe (one SimulatePrincipalPolicy call), the alias, and the status recorded on
// the account record with its audit event.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "aws/iam.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "store/account_records.hpp"

namespace orvane::accounts {

// The probed actions, in the order their results are kept.
inline constexpr std::array<std::string_view, 27> kProbeActions = {
    "sts:GetCallerIdentity",
    "s3:ListAllMyBuckets",
    "s3:GetBucketLocation",
    "iam:CreateUser",
    "iam:TagUser",
    "iam:GetUser",
    "iam:DeleteUser",
    "iam:CreatePolicy",
    "iam:TagPolicy",
    "iam:GetPolicy",
    "iam:GetPolicyVersion",
    "iam:CreatePolicyVersion",
    "iam:DeletePolicyVersion",
    "iam:DeletePolicy",
    "iam:AttachUserPolicy",
    "iam:DetachUserPolicy",
    "iam:ListAttachedUserPolicies",
    "iam:ListUserPolicies",
    "iam:ListGroupsForUser",
    "iam:CreateAccessKey",
    "iam:ListAccessKeys",
    "iam:UpdateAccessKey",
    "iam:DeleteAccessKey",
    "iam:GetAccessKeyLastUsed",
    "iam:ListPolicies",
    "cloudtrail:LookupEvents",
    "s3:GetBucketPolicy",
};

inline constexpr std::string_view kRootWarning =
    "Connected as the account root user. Root credentials should not be used; create an IAM "
    "Identity Center user or administrator role instead.";

// The optional options of a connect.
struct ConnectOptions {
    std::optional<std::string> mfa_token_code;
};
constexpr auto describe(const ConnectOptions*) {
    return json::record<ConnectOptions>(
        "ConnectOptions", json::field("mfaTokenCode", &ConnectOptions::mfa_token_code));
}

// The principal whose policies the probe simulates: the role of an assumed-role session, an
// IAM user or role ARN as it is, and none for anything else (root, federated, malformed).
std::optional<std::string> simulation_principal_arn(std::string_view identity_arn);

// The probe result of a simulator answer: its results in answer order ("allowed" or "denied"),
// then every probed action it did not mention as "unknown". No answer: 27 "unknown".
std::vector<store::PermissionCheck> probe_checks(
    const std::vector<aws::iam::EvaluationResult>* evaluation_results);

// Whether a failed connect leaves the account "expired" (expired tokens) or "error".
store::AccountStatus connect_failure_status(const AppError& error);

// Connects the account: the record as saved, or the failure after it was recorded.
Result<store::AwsAccount> verify_account_identity(app::AppState& state, std::string_view account_id,
                                                  const std::optional<std::string>& mfa_code);

}  // namespace orvane::accounts
