#include "credentials/deletion_plan.hpp"

#include <algorithm>
#include <utility>

#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"

namespace orvane::credentials {

DeletionPlan assemble_deletion_plan(iam::UserDependencies dependencies,
                                    std::optional<std::string> managed_policy_arn,
                                    std::int32_t managed_policy_attachments) {
    DeletionPlan plan;
    const auto& deps = dependencies;
    auto& blockers = plan.blockers;
    if (!deps.access_keys.empty())
        blockers.push_back(std::to_string(deps.access_keys.size()) +
                           " access key(s) still exist; they will be permanently deleted.");
    // Without a recorded policy every attached policy counts as foreign, the program's own too.
    const auto foreign_policies = std::count_if(
        deps.attached_policies.begin(), deps.attached_policies.end(), [&](const auto& policy) {
            return !managed_policy_arn || policy.second != *managed_policy_arn;
        });
    const std::size_t before_foreign = blockers.size();
    if (foreign_policies > 0)
        blockers.push_back(std::to_string(foreign_policies) +
                           " policy(ies) not managed by this app are attached.");
    if (!deps.inline_policies.empty())
        blockers.push_back(std::to_string(deps.inline_policies.size()) +
                           " inline policy(ies) exist.");
    if (!deps.groups.empty())
        blockers.push_back("Member of " + std::to_string(deps.groups.size()) + " group(s).");
    if (deps.has_login_profile)
        blockers.push_back("A console login profile exists (not created by this app).");
    if (!deps.mfa_devices.empty() || !deps.signing_certificates.empty() ||
        !deps.ssh_public_keys.empty() || !deps.service_specific_credentials.empty())
        blockers.push_back(
            "MFA devices, certificates, SSH keys or service credentials exist and must be removed "
            "manually first.");
    // Keys alone never need the advanced path: the deletion removes them anyway.
    plan.requires_advanced = blockers.size() > before_foreign;
    plan.dependencies = std::move(dependencies);
    plan.managed_policy_arn = std::move(managed_policy_arn);
    plan.managed_policy_attachments = managed_policy_attachments;
    return plan;
}

Result<DeletionPlan> plan_user_deletion(app::AppState& state, iam::IamApi& iam,
                                        std::string_view connected_account,
                                        std::string_view credential_id) {
    ORVANE_TRY_ASSIGN(store::CredentialRecord record, load_credential(state, credential_id));
    ORVANE_TRY(check_connected_account(record, connected_account));
    ORVANE_TRY(get_managed_user(iam, record));
    ORVANE_TRY_ASSIGN(iam::UserDependencies dependencies, iam.user_dependencies(record.user_name));
    std::int32_t attachments = 0;
    if (record.policy_arn) {
        // Only the count matters here; the policy's ownership is checked when it is deleted.
        ORVANE_TRY_ASSIGN(std::optional<iam::PolicySummary> policy,
                          iam.get_policy(*record.policy_arn));
        if (policy)
            attachments = policy->attachment_count;
    }
    return assemble_deletion_plan(std::move(dependencies), record.policy_arn, attachments);
}

}  // namespace orvane::credentials
