#pragma once
// IamClient: AWS IAM (query protocol, global endpoint) with one typed call per operation the
// program sends. Answers keep AWS's member names; absent members stay absent.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "aws/client.hpp"
#include "aws/date_time.hpp"
#include "aws/xml.hpp"
#include "base/secret.hpp"

namespace orvane::aws::iam {

struct User {
    std::string path;
    std::string user_name;
    std::string user_id;
    std::string arn;
    std::optional<DateTime> create_date;
    std::optional<std::string>
        permissions_boundary_arn;  // PermissionsBoundary/PermissionsBoundaryArn
    std::vector<Tag> tags;         // absent list: empty
};

struct Policy {
    std::optional<std::string> policy_name;
    std::optional<std::string> policy_id;
    std::optional<std::string> arn;
    std::optional<std::string> path;
    std::optional<std::string> default_version_id;
    std::optional<std::int64_t> attachment_count;
    std::optional<std::string> description;
    std::vector<Tag> tags;
};

struct PolicyVersion {
    std::optional<std::string> document;  // as IAM sends it: percent-encoded JSON
    std::optional<std::string> version_id;
    std::optional<bool> is_default_version;
    std::optional<DateTime> create_date;
};

// One page of a Marker/IsTruncated listing.
template <typename T>
struct Page {
    std::vector<T> items;  // absent list: empty
    bool is_truncated = false;
    std::optional<std::string> marker;
};

struct CreateUserRequest {
    std::string user_name;
    std::string path;
    std::vector<Tag> tags;  // none sent when empty
    std::optional<std::string> permissions_boundary;
};

struct ListPoliciesRequest {
    std::optional<std::string> scope;  // "Local", "AWS", "All"
    std::optional<std::string> path_prefix;
    std::optional<std::string> marker;
};

struct CreatePolicyRequest {
    std::string policy_name;
    std::string path;
    std::string policy_document;
    std::string description;  // always sent, even empty
    std::vector<Tag> tags;
};

struct AccessKeyMetadata {
    std::optional<std::string> user_name;
    std::optional<std::string> access_key_id;
    std::optional<std::string> status;
    std::optional<DateTime> create_date;
};

struct CreatedAccessKey {
    std::string user_name;
    std::string access_key_id;
    std::string status;
    SecretString secret_access_key;
    std::optional<DateTime> create_date;
};

struct AccessKeyLastUsed {
    std::optional<DateTime> last_used_date;
    std::optional<std::string> service_name;
    std::optional<std::string> region;
};

struct GetAccessKeyLastUsedResponse {
    std::optional<std::string> user_name;
    std::optional<AccessKeyLastUsed> last_used;  // absent without an AccessKeyLastUsed block
};

struct ContextEntry {
    std::string key_name;
    std::vector<std::string> values;
    std::string key_type;  // "string", "boolean", "ip", ...
};

struct SimulatePrincipalPolicyRequest {
    std::string policy_source_arn;
    std::vector<std::string> action_names;   // none sent when empty
    std::vector<std::string> resource_arns;  // none sent when empty
    std::optional<std::string> resource_policy;
    std::optional<std::string> resource_owner;
    std::vector<ContextEntry> context_entries;
};

struct ResourceSpecificResult {
    std::string eval_resource_name;
    std::string eval_resource_decision;
};

struct EvaluationResult {
    std::string eval_action_name;
    std::optional<std::string> eval_resource_name;
    std::string eval_decision;
    std::optional<bool> allowed_by_organizations;         // OrganizationsDecisionDetail
    std::optional<bool> allowed_by_permissions_boundary;  // PermissionsBoundaryDecisionDetail
    std::optional<std::vector<ResourceSpecificResult>> resource_specific_results;
};

struct SimulatePrincipalPolicyResponse {
    std::vector<EvaluationResult> evaluation_results;
    bool is_truncated = false;
    std::optional<std::string> marker;
};

struct AttachedPolicy {
    std::optional<std::string> policy_name;
    std::optional<std::string> policy_arn;
};

struct Group {
    std::string group_name;
    std::string arn;
};

struct LoginProfile {
    std::string user_name;
    std::optional<DateTime> create_date;
};

struct MfaDevice {
    std::string serial_number;
};

struct SigningCertificate {
    std::string certificate_id;
    std::string status;
};

struct SshPublicKey {
    std::string ssh_public_key_id;
    std::string status;
};

struct ServiceSpecificCredential {
    std::string service_specific_credential_id;
    std::string service_name;
    std::string status;
};

class IamClient {
  public:
    explicit IamClient(ClientConfig config);

    // Users
    AwsResult<std::optional<User>> get_user(const std::string& user_name);
    AwsResult<std::optional<User>> create_user(const CreateUserRequest& request);
    AwsStatus delete_user(const std::string& user_name);

    // Managed policies
    AwsResult<std::optional<Policy>> get_policy(const std::string& policy_arn);
    AwsResult<Page<Policy>> list_policies(const ListPoliciesRequest& request);
    // Every page of ListPolicies in order, each further page asked with the previous Marker;
    // `visit` returns false to stop early. A repeated Marker ends the listing.
    AwsStatus for_each_policy_page(ListPoliciesRequest request,
                                   const std::function<bool(Page<Policy>&)>& visit);
    AwsResult<std::optional<Policy>> create_policy(const CreatePolicyRequest& request);
    AwsResult<std::optional<PolicyVersion>> get_policy_version(const std::string& policy_arn,
                                                               const std::string& version_id);
    AwsResult<Page<PolicyVersion>> list_policy_versions(const std::string& policy_arn);
    AwsResult<std::optional<PolicyVersion>> create_policy_version(
        const std::string& policy_arn, const std::string& policy_document, bool set_as_default);
    AwsStatus delete_policy_version(const std::string& policy_arn, const std::string& version_id);
    AwsStatus delete_policy(const std::string& policy_arn);
    AwsStatus attach_user_policy(const std::string& user_name, const std::string& policy_arn);
    AwsStatus detach_user_policy(const std::string& user_name, const std::string& policy_arn);

    // Access keys
    AwsResult<std::optional<CreatedAccessKey>> create_access_key(const std::string& user_name);
    AwsResult<Page<AccessKeyMetadata>> list_access_keys(const std::string& user_name);
    AwsStatus update_access_key(const std::string& user_name, const std::string& access_key_id,
                                const std::string& status);
    AwsStatus delete_access_key(const std::string& user_name, const std::string& access_key_id);
    AwsResult<GetAccessKeyLastUsedResponse> get_access_key_last_used(
        const std::string& access_key_id);

    // Simulation and account
    AwsResult<SimulatePrincipalPolicyResponse> simulate_principal_policy(
        const SimulatePrincipalPolicyRequest& request);
    AwsResult<Page<std::string>> list_account_aliases();

    // What hangs on a user (first pages only)
    AwsResult<Page<AttachedPolicy>> list_attached_user_policies(const std::string& user_name);
    AwsResult<Page<std::string>> list_user_policies(const std::string& user_name);
    AwsResult<Page<Group>> list_groups_for_user(const std::string& user_name);
    AwsResult<std::optional<LoginProfile>> get_login_profile(const std::string& user_name);
    AwsResult<Page<MfaDevice>> list_mfa_devices(const std::string& user_name);
    AwsResult<Page<SigningCertificate>> list_signing_certificates(const std::string& user_name);
    AwsResult<Page<SshPublicKey>> list_ssh_public_keys(const std::string& user_name);
    AwsResult<std::vector<ServiceSpecificCredential>> list_service_specific_credentials(
        const std::string& user_name);
    AwsStatus remove_user_from_group(const std::string& group_name, const std::string& user_name);
    AwsStatus delete_user_policy(const std::string& user_name, const std::string& policy_name);

  private:
    ServiceClient m_client;
};

}  // namespace orvane::aws::iam
