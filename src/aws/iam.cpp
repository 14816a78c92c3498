#include "aws/iam.hpp"

#include <set>

#include "aws/protocols.hpp"

namespace orvane::aws::iam {

namespace {

constexpr std::string_view kVersion = "2010-05-08";

User read_user(pugi::xml_node node) {
    User user;
    user.path = xml_text(node, "Path").value_or("");
    user.user_name = xml_text(node, "UserName").value_or("");
    user.user_id = xml_text(node, "UserId").value_or("");
    user.arn = xml_text(node, "Arn").value_or("");
    user.create_date = xml_time(node, "CreateDate");
    user.permissions_boundary_arn =
        xml_text(xml_child(node, "PermissionsBoundary"), "PermissionsBoundaryArn");
    user.tags = xml_tags(node);
    return user;
}

Policy read_policy(pugi::xml_node node) {
    Policy policy;
    policy.policy_name = xml_text(node, "PolicyName");
    policy.policy_id = xml_text(node, "PolicyId");
    policy.arn = xml_text(node, "Arn");
    policy.path = xml_text(node, "Path");
    policy.default_version_id = xml_text(node, "DefaultVersionId");
    policy.attachment_count = xml_int(node, "AttachmentCount");
    policy.description = xml_text(node, "Description");
    policy.tags = xml_tags(node);
    return policy;
}

PolicyVersion read_version(pugi::xml_node node) {
    PolicyVersion version;
    version.document = xml_text(node, "Document");
    version.version_id = xml_text(node, "VersionId");
    version.is_default_version = xml_bool(node, "IsDefaultVersion");
    version.create_date = xml_time(node, "CreateDate");
    return version;
}

template <typename T, typename Read>
Page<T> read_page(pugi::xml_node result, std::string_view list_name, Read read) {
    Page<T> page;
    for (auto member : xml_list(result, list_name)) page.items.push_back(read(member));
    page.is_truncated = xml_bool(result, "IsTruncated").value_or(false);
    page.marker = xml_text(result, "Marker");
    return page;
}

template <typename T, typename Read>
AwsResult<Page<T>> list_call(ServiceClient& client, std::string_view action, const QueryBody& body,
                             std::string_view list_name, Read read) {
    ORVANE_TRY_ASSIGN(auto answer, call_query(client, action, body));
    return read_page<T>(answer.result(), list_name, read);
}

AwsStatus void_call(ServiceClient& client, std::string_view action, const QueryBody& body) {
    ORVANE_TRY(call_query(client, action, body));
    return {};
}

QueryBody user_body(std::string_view action, const std::string& user_name) {
    QueryBody body(action, kVersion);
    body.add("UserName", user_name);
    return body;
}

std::string member_text(pugi::xml_node node) {
    return node.child_value();
}

}  // namespace

IamClient::IamClient(ClientConfig config)
    : m_client(Service::Iam, Protocol::Query, std::move(config)) {}

AwsResult<std::optional<User>> IamClient::get_user(const std::string& user_name) {
    ORVANE_TRY_ASSIGN(auto answer,
                      call_query(m_client, "GetUser", user_body("GetUser", user_name)));
    auto node = xml_child(answer.result(), "User");
    return node ? std::optional<User>(read_user(node)) : std::nullopt;
}

AwsResult<std::optional<User>> IamClient::create_user(const CreateUserRequest& request) {
    QueryBody body("CreateUser", kVersion);
    body.add("UserName", request.user_name).add("Path", request.path);
    body.add_if("PermissionsBoundary", request.permissions_boundary);
    body.add_tags("Tags", request.tags);
    ORVANE_TRY_ASSIGN(auto answer,
                      call_query(m_client, "CreateUser", body, Resend::OnlyIfNotReceived));
    auto node = xml_child(answer.result(), "User");
    return node ? std::optional<User>(read_user(node)) : std::nullopt;
}

AwsStatus IamClient::delete_user(const std::string& user_name) {
    return void_call(m_client, "DeleteUser", user_body("DeleteUser", user_name));
}

AwsResult<std::optional<Policy>> IamClient::get_policy(const std::string& policy_arn) {
    QueryBody body("GetPolicy", kVersion);
    body.add("PolicyArn", policy_arn);
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "GetPolicy", body));
    auto node = xml_child(answer.result(), "Policy");
    return node ? std::optional<Policy>(read_policy(node)) : std::nullopt;
}

AwsResult<Page<Policy>> IamClient::list_policies(const ListPoliciesRequest& request) {
    QueryBody body("ListPolicies", kVersion);
    body.add_if("Scope", request.scope)
        .add_if("PathPrefix", request.path_prefix)
        .add_if("Marker", request.marker);
    return list_call<Policy>(m_client, "ListPolicies", body, "Policies", read_policy);
}

AwsStatus IamClient::for_each_policy_page(ListPoliciesRequest request,
                                          const std::function<bool(Page<Policy>&)>& visit) {
    std::set<std::string> seen;
    request.marker.reset();
    for (;;) {
        ORVANE_TRY_ASSIGN(auto page, list_policies(request));
        if (!visit(page))
            return {};
        // The paginator follows Marker until an answer carries none.
        if (!page.marker)
            return {};
        // A service that hands back a marker it gave before would page forever.
        if (!seen.insert(*page.marker).second)
            return {};
        request.marker = page.marker;
    }
}

AwsResult<std::optional<Policy>> IamClient::create_policy(const CreatePolicyRequest& request) {
    QueryBody body("CreatePolicy", kVersion);
    body.add("PolicyName", request.policy_name)
        .add("Path", request.path)
        .add("PolicyDocument", request.policy_document)
        .add("Description", request.description);
    body.add_tags("Tags", request.tags);
    ORVANE_TRY_ASSIGN(auto answer,
                      call_query(m_client, "CreatePolicy", body, Resend::OnlyIfNotReceived));
    auto node = xml_child(answer.result(), "Policy");
    return node ? std::optional<Policy>(read_policy(node)) : std::nullopt;
}

AwsResult<std::optional<PolicyVersion>> IamClient::get_policy_version(
    const std::string& policy_arn, const std::string& version_id) {
    QueryBody body("GetPolicyVersion", kVersion);
    body.add("PolicyArn", policy_arn).add("VersionId", version_id);
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "GetPolicyVersion", body));
    auto node = xml_child(answer.result(), "PolicyVersion");
    return node ? std::optional<PolicyVersion>(read_version(node)) : std::nullopt;
}

AwsResult<Page<PolicyVersion>> IamClient::list_policy_versions(const std::string& policy_arn) {
    QueryBody body("ListPolicyVersions", kVersion);
    body.add("PolicyArn", policy_arn);
    return list_call<PolicyVersion>(m_client, "ListPolicyVersions", body, "Versions", read_version);
}

AwsResult<std::optional<PolicyVersion>> IamClient::create_policy_version(
    const std::string& policy_arn, const std::string& policy_document, bool set_as_default) {
    QueryBody body("CreatePolicyVersion", kVersion);
    body.add("PolicyArn", policy_arn)
        .add("PolicyDocument", policy_document)
        .add("SetAsDefault", set_as_default ? "true" : "false");
    ORVANE_TRY_ASSIGN(auto answer,
                      call_query(m_client, "CreatePolicyVersion", body, Resend::OnlyIfNotReceived));
    auto node = xml_child(answer.result(), "PolicyVersion");
    return node ? std::optional<PolicyVersion>(read_version(node)) : std::nullopt;
}

AwsStatus IamClient::delete_policy_version(const std::string& policy_arn,
                                           const std::string& version_id) {
    QueryBody body("DeletePolicyVersion", kVersion);
    body.add("PolicyArn", policy_arn).add("VersionId", version_id);
    return void_call(m_client, "DeletePolicyVersion", body);
}

AwsStatus IamClient::delete_policy(const std::string& policy_arn) {
    QueryBody body("DeletePolicy", kVersion);
    body.add("PolicyArn", policy_arn);
    return void_call(m_client, "DeletePolicy", body);
}

AwsStatus IamClient::attach_user_policy(const std::string& user_name,
                                        const std::string& policy_arn) {
    auto body = user_body("AttachUserPolicy", user_name);
    body.add("PolicyArn", policy_arn);
    return void_call(m_client, "AttachUserPolicy", body);
}

AwsStatus IamClient::detach_user_policy(const std::string& user_name,
                                        const std::string& policy_arn) {
    auto body = user_body("DetachUserPolicy", user_name);
    body.add("PolicyArn", policy_arn);
    return void_call(m_client, "DetachUserPolicy", body);
}

AwsResult<std::optional<CreatedAccessKey>> IamClient::create_access_key(
    const std::string& user_name) {
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "CreateAccessKey",
                                              user_body("CreateAccessKey", user_name),
                                              Resend::OnlyIfNotReceived));
    auto node = xml_child(answer.result(), "AccessKey");
    if (!node)
        return std::optional<CreatedAccessKey>();
    CreatedAccessKey key;
    key.user_name = xml_text(node, "UserName").value_or("");
    key.access_key_id = xml_text(node, "AccessKeyId").value_or("");
    key.status = xml_text(node, "Status").value_or("");
    key.secret_access_key = SecretString(xml_text(node, "SecretAccessKey").value_or(""));
    key.create_date = xml_time(node, "CreateDate");
    return std::optional<CreatedAccessKey>(std::move(key));
}

AwsResult<Page<AccessKeyMetadata>> IamClient::list_access_keys(const std::string& user_name) {
    return list_call<AccessKeyMetadata>(
        m_client, "ListAccessKeys", user_body("ListAccessKeys", user_name), "AccessKeyMetadata",
        [](pugi::xml_node node) {
            return AccessKeyMetadata{xml_text(node, "UserName"), xml_text(node, "AccessKeyId"),
                                     xml_text(node, "Status"), xml_time(node, "CreateDate")};
        });
}

AwsStatus IamClient::update_access_key(const std::string& user_name,
                                       const std::string& access_key_id,
                                       const std::string& status) {
    auto body = user_body("UpdateAccessKey", user_name);
    body.add("AccessKeyId", access_key_id).add("Status", status);
    return void_call(m_client, "UpdateAccessKey", body);
}

AwsStatus IamClient::delete_access_key(const std::string& user_name,
                                       const std::string& access_key_id) {
    auto body = user_body("DeleteAccessKey", user_name);
    body.add("AccessKeyId", access_key_id);
    return void_call(m_client, "DeleteAccessKey", body);
}

AwsResult<GetAccessKeyLastUsedResponse> IamClient::get_access_key_last_used(
    const std::string& access_key_id) {
    QueryBody body("GetAccessKeyLastUsed", kVersion);
    body.add("AccessKeyId", access_key_id);
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "GetAccessKeyLastUsed", body));
    auto result = answer.result();
    GetAccessKeyLastUsedResponse response;
    response.user_name = xml_text(result, "UserName");
    if (auto node = xml_child(result, "AccessKeyLastUsed")) {
        response.last_used =
            AccessKeyLastUsed{xml_time(node, "LastUsedDate"), xml_text(node, "ServiceName"),
                              xml_text(node, "Region")};
    }
    return response;
}

AwsResult<SimulatePrincipalPolicyResponse> IamClient::simulate_principal_policy(
    const SimulatePrincipalPolicyRequest& request) {
    QueryBody body("SimulatePrincipalPolicy", kVersion);
    body.add("PolicySourceArn", request.policy_source_arn);
    body.add_list("ActionNames", request.action_names);
    body.add_list("ResourceArns", request.resource_arns);
    body.add_if("ResourcePolicy", request.resource_policy);
    body.add_if("ResourceOwner", request.resource_owner);
    for (std::size_t i = 0; i < request.context_entries.size(); ++i) {
        const auto& entry = request.context_entries[i];
        const std::string prefix = "ContextEntries.member." + std::to_string(i + 1);
        body.add(prefix + ".ContextKeyName", entry.key_name);
        body.add_list(prefix + ".ContextKeyValues", entry.values);
        body.add(prefix + ".ContextKeyType", entry.key_type);
    }
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "SimulatePrincipalPolicy", body));
    auto result = answer.result();
    SimulatePrincipalPolicyResponse response;
    for (auto node : xml_list(result, "EvaluationResults")) {
        EvaluationResult item;
        item.eval_action_name = xml_text(node, "EvalActionName").value_or("");
        item.eval_resource_name = xml_text(node, "EvalResourceName");
        item.eval_decision = xml_text(node, "EvalDecision").value_or("");
        if (auto detail = xml_child(node, "OrganizationsDecisionDetail"))
            item.allowed_by_organizations =
                xml_bool(detail, "AllowedByOrganizations").value_or(false);
        if (auto detail = xml_child(node, "PermissionsBoundaryDecisionDetail"))
            item.allowed_by_permissions_boundary =
                xml_bool(detail, "AllowedByPermissionsBoundary").value_or(false);
        if (xml_child(node, "ResourceSpecificResults")) {
            std::vector<ResourceSpecificResult> specific;
            for (auto entry : xml_list(node, "ResourceSpecificResults"))
                specific.push_back({xml_text(entry, "EvalResourceName").value_or(""),
                                    xml_text(entry, "EvalResourceDecision").value_or("")});
            item.resource_specific_results = std::move(specific);
        }
        response.evaluation_results.push_back(std::move(item));
    }
    response.is_truncated = xml_bool(result, "IsTruncated").value_or(false);
    response.marker = xml_text(result, "Marker");
    return response;
}

AwsResult<Page<std::string>> IamClient::list_account_aliases() {
    return list_call<std::string>(m_client, "ListAccountAliases",
                                  QueryBody("ListAccountAliases", kVersion), "AccountAliases",
                                  member_text);
}

AwsResult<Page<AttachedPolicy>> IamClient::list_attached_user_policies(
    const std::string& user_name) {
    return list_call<AttachedPolicy>(
        m_client, "ListAttachedUserPolicies", user_body("ListAttachedUserPolicies", user_name),
        "AttachedPolicies", [](pugi::xml_node node) {
            return AttachedPolicy{xml_text(node, "PolicyName"), xml_text(node, "PolicyArn")};
        });
}

AwsResult<Page<std::string>> IamClient::list_user_policies(const std::string& user_name) {
    return list_call<std::string>(m_client, "ListUserPolicies",
                                  user_body("ListUserPolicies", user_name), "PolicyNames",
                                  member_text);
}

AwsResult<Page<Group>> IamClient::list_groups_for_user(const std::string& user_name) {
    return list_call<Group>(m_client, "ListGroupsForUser",
                            user_body("ListGroupsForUser", user_name), "Groups",
                            [](pugi::xml_node node) {
                                return Group{xml_text(node, "GroupName").value_or(""),
                                             xml_text(node, "Arn").value_or("")};
                            });
}

AwsResult<std::optional<LoginProfile>> IamClient::get_login_profile(const std::string& user_name) {
    ORVANE_TRY_ASSIGN(auto answer, call_query(m_client, "GetLoginProfile",
                                              user_body("GetLoginProfile", user_name)));
    auto node = xml_child(answer.result(), "LoginProfile");
    if (!node)
        return std::optional<LoginProfile>();
    return std::optional<LoginProfile>(
        LoginProfile{xml_text(node, "UserName").value_or(""), xml_time(node, "CreateDate")});
}

AwsResult<Page<MfaDevice>> IamClient::list_mfa_devices(const std::string& user_name) {
    return list_call<MfaDevice>(
        m_client, "ListMFADevices", user_body("ListMFADevices", user_name), "MFADevices",
        [](pugi::xml_node node) { return MfaDevice{xml_text(node, "SerialNumber").value_or("")}; });
}

AwsResult<Page<SigningCertificate>> IamClient::list_signing_certificates(
    const std::string& user_name) {
    return list_call<SigningCertificate>(
        m_client, "ListSigningCertificates", user_body("ListSigningCertificates", user_name),
        "Certificates", [](pugi::xml_node node) {
            return SigningCertificate{xml_text(node, "CertificateId").value_or(""),
                                      xml_text(node, "Status").value_or("")};
        });
}

AwsResult<Page<SshPublicKey>> IamClient::list_ssh_public_keys(const std::string& user_name) {
    return list_call<SshPublicKey>(
        m_client, "ListSSHPublicKeys", user_body("ListSSHPublicKeys", user_name), "SSHPublicKeys",
        [](pugi::xml_node node) {
            return SshPublicKey{xml_text(node, "SSHPublicKeyId").value_or(""),
                                xml_text(node, "Status").value_or("")};
        });
}

AwsResult<std::vector<ServiceSpecificCredential>> IamClient::list_service_specific_credentials(
    const std::string& user_name) {
    auto page = list_call<ServiceSpecificCredential>(
        m_client, "ListServiceSpecificCredentials",
        user_body("ListServiceSpecificCredentials", user_name), "ServiceSpecificCredentials",
        [](pugi::xml_node node) {
            return ServiceSpecificCredential{
                xml_text(node, "ServiceSpecificCredentialId").value_or(""),
                xml_text(node, "ServiceName").value_or(""), xml_text(node, "Status").value_or("")};
        });
    if (!page.ok())
        return std::move(page).error();
    return std::move(page->items);
}

AwsStatus IamClient::remove_user_from_group(const std::string& group_name,
                                            const std::string& user_name) {
    QueryBody body("RemoveUserFromGroup", kVersion);
    body.add("GroupName", group_name).add("UserName", user_name);
    return void_call(m_client, "RemoveUserFromGroup", body);
}

AwsStatus IamClient::delete_user_policy(const std::string& user_name,
                                        const std::string& policy_name) {
    auto body = user_body("DeleteUserPolicy", user_name);
    body.add("PolicyName", policy_name);
    return void_call(m_client, "DeleteUserPolicy", body);
}

}  // namespace orvane::aws::iam
