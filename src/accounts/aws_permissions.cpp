#include "accounts/aws_permissions.hpp"

namespace orvane::accounts {

std::span<const PermissionRow> permission_check_rows() {
    static const std::vector<PermissionRow> rows = {
        {"Discover S3 buckets", {"s3:ListAllMyBuckets", "s3:GetBucketLocation"}},
        {"Generate credentials",
         {"iam:CreateUser", "iam:TagUser", "iam:CreatePolicy", "iam:TagPolicy",
          "iam:AttachUserPolicy", "iam:CreateAccessKey"}},
        {"Edit permissions",
         {"iam:GetPolicy", "iam:GetPolicyVersion", "iam:CreatePolicyVersion",
          "iam:DeletePolicyVersion"}},
        {"Key lifecycle",
         {"iam:ListAccessKeys", "iam:UpdateAccessKey", "iam:DeleteAccessKey",
          "iam:GetAccessKeyLastUsed"}},
        {"Delete IAM users",
         {"iam:DeleteUser", "iam:DetachUserPolicy", "iam:DeletePolicy",
          "iam:ListAttachedUserPolicies", "iam:ListUserPolicies", "iam:ListGroupsForUser"}},
        {"Permission boundaries", {"iam:ListPolicies"}},
        {"Verify access (policy lint)", {"iam:SimulatePrincipalPolicy", "s3:GetBucketPolicy"}},
        {"CloudTrail activity", {"cloudtrail:LookupEvents"}},
    };
    return rows;
}

std::span<const PermissionRow> feature_permissions() {
    // Commands that change an existing credential first read its IAM user or its managed
    // policy to prove the program made them: hence GetUser and GetPolicy in several rows.
    static const std::vector<PermissionRow> rows = {
        {"Connect and identity check", {"sts:GetCallerIdentity", "iam:SimulatePrincipalPolicy"}},
        {"Buckets",
         {"s3:ListAllMyBuckets", "s3:GetBucketLocation", "s3:ListBucket", "s3:GetBucketVersioning",
          "s3:GetBucketTagging"}},
        {"Provisioning",
         {"iam:GetUser", "iam:CreateUser", "iam:TagUser", "iam:ListPolicies", "iam:CreatePolicy",
          "iam:TagPolicy", "iam:GetPolicy", "iam:AttachUserPolicy", "iam:ListAccessKeys",
          "iam:CreateAccessKey", "iam:UpdateAccessKey"}},
        {"Refresh and sweep",
         {"iam:GetUser", "iam:GetPolicy", "iam:GetPolicyVersion", "iam:ListAccessKeys",
          "iam:GetAccessKeyLastUsed"}},
        {"Rotation and key test",
         {"iam:GetUser", "iam:ListAccessKeys", "iam:CreateAccessKey", "iam:UpdateAccessKey",
          "iam:DeleteAccessKey"}},
        {"Edit permissions",
         {"iam:GetPolicy", "iam:GetPolicyVersion", "iam:ListPolicyVersions",
          "iam:CreatePolicyVersion", "iam:DeletePolicyVersion"}},
        {"Verification", {"iam:SimulatePrincipalPolicy", "s3:GetBucketPolicy"}},
        {"CloudTrail", {"cloudtrail:LookupEvents"}},
        {"Delete IAM users and clean-up",
         {"iam:GetUser", "iam:GetPolicy", "iam:ListAttachedUserPolicies", "iam:ListUserPolicies",
          "iam:ListGroupsForUser", "iam:ListAccessKeys", "iam:GetLoginProfile",
          "iam:ListMFADevices", "iam:ListSigningCertificates", "iam:ListSSHPublicKeys",
          "iam:ListServiceSpecificCredentials", "iam:DeleteAccessKey", "iam:DetachUserPolicy",
          "iam:DeleteUserPolicy", "iam:RemoveUserFromGroup", "iam:ListPolicyVersions",
          "iam:DeletePolicyVersion", "iam:DeletePolicy", "iam:DeleteUser"}},
        {"Permission boundaries", {"iam:ListPolicies"}},
    };
    return rows;
}

}  // namespace orvane::accounts
