// What hangs on an IAM user (the reads IAM's DeleteUser would otherwise trip over), and the
// two removals of AwsIamApi that go with it.

#include "aws/aws_errors.hpp"
#include "iam/iam_api.hpp"

namespace orvane::iam {

namespace {

// The ids a step collects, or nothing when its read failed: those reads are best effort.
template <typename Page, typename Pick>
std::vector<std::string> ids_or_empty(Page page, Pick pick) {
    std::vector<std::string> out;
    if (!page.ok())
        return out;
    for (const auto& item : page->items) out.push_back(pick(item));
    return out;
}

}  // namespace

Result<UserDependencies> AwsIamApi::user_dependencies(const std::string& user_name) {
    UserDependencies out;

    // Steps one to five end the inventory on failure: without them the plan would be wrong.
    ORVANE_TRY_ASSIGN(auto attached,
                      aws::labelled("Listing attached policies",
                                    m_client.list_attached_user_policies(user_name)));
    for (const auto& policy : attached.items)
        out.attached_policies.emplace_back(policy.policy_name.value_or(""),
                                           policy.policy_arn.value_or(""));

    ORVANE_TRY_ASSIGN(auto inline_names, aws::labelled("Listing inline policies",
                                                       m_client.list_user_policies(user_name)));
    out.inline_policies = std::move(inline_names.items);

    ORVANE_TRY_ASSIGN(auto groups, aws::labelled("Listing group memberships",
                                                 m_client.list_groups_for_user(user_name)));
    for (const auto& group : groups.items) out.groups.push_back(group.group_name);

    ORVANE_TRY_ASSIGN(auto keys, list_access_keys(user_name));
    for (const auto& key : keys) out.access_keys.push_back(key.access_key_id);

    auto login = m_client.get_login_profile(user_name);
    if (login.ok()) {
        out.has_login_profile = true;
    } else {
        AppError error = aws::map_aws_failure("Reading login profile", std::move(login).error());
        if (!aws::is_not_found(error))
            return error;
    }

    // Steps six to nine only inform: a failed read leaves its list empty.
    out.mfa_devices = ids_or_empty(m_client.list_mfa_devices(user_name),
                                   [](const aws::iam::MfaDevice& d) { return d.serial_number; });
    out.signing_certificates =
        ids_or_empty(m_client.list_signing_certificates(user_name),
                     [](const aws::iam::SigningCertificate& c) { return c.certificate_id; });
    out.ssh_public_keys =
        ids_or_empty(m_client.list_ssh_public_keys(user_name),
                     [](const aws::iam::SshPublicKey& k) { return k.ssh_public_key_id; });
    auto service = m_client.list_service_specific_credentials(user_name);
    if (service.ok()) {
        for (const auto& credential : *service)
            out.service_specific_credentials.push_back(credential.service_specific_credential_id);
    }
    return out;
}

Status AwsIamApi::remove_user_from_group(const std::string& user_name,
                                         const std::string& group_name) {
    return aws::labelled("Removing user from group",
                         m_client.remove_user_from_group(group_name, user_name));
}

Status AwsIamApi::delete_user_policy(const std::string& user_name, const std::string& policy_name) {
    return aws::labelled("Deleting inline policy",
                         m_client.delete_user_policy(user_name, policy_name));
}

}  // namespace orvane::iam
