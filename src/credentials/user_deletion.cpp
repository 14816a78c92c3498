#include "credentials/user_deletion.hpp"

#include <algorithm>
#include <utility>

#include "app/audit.hpp"
#include "base/clock.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/deletion_plan.hpp"
#include "iam/ownership.hpp"

namespace orvane::credentials {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out.append(separator);
        out.append(part);
    }
    return out;
}

// Each deleted key is recorded before the next AWS step, so a later failure leaves the local
// rows telling the truth about what is gone.
Status delete_user_keys(app::AppState& state, iam::IamApi& iam, store::CredentialRecord& record,
                        const std::vector<std::string>& access_key_ids) {
    for (const auto& access_key_id : access_key_ids) {
        ORVANE_TRY(iam.delete_access_key(record.user_name, access_key_id));
        app::record_audit(state, credential_event("access_key.deleted", record, access_key_id));
        auto row = std::find_if(record.keys.begin(), record.keys.end(), [&](const auto& key) {
            return key.access_key_id == access_key_id;
        });
        if (row == record.keys.end())
            continue;
        row->aws_status = store::AwsKeyStatus::Deleted;
        row->deleted_at = clock::now_z();
        row->secret_available = false;
        (void)delete_key_secret(state, row->id);
        ORVANE_TRY(save_access_key(state, *row));
    }
    return {};
}

// The managed policy goes only when it is provably the program's and nothing else uses it;
// otherwise it is left in place without a word.
Status retire_managed_policy(app::AppState& state, iam::IamApi& iam,
                             const store::CredentialRecord& record) {
    if (!record.policy_arn)
        return {};
    ORVANE_TRY_ASSIGN(std::optional<iam::PolicySummary> policy, iam.get_policy(*record.policy_arn));
    if (!policy)
        return {};
    if (!iam::verify_managed_resource("IAM policy", policy->arn, policy->tags,
                                      ownership_expectation(record)))
        return {};
    if (policy->attachment_count >= 2)
        return {};
    ORVANE_TRY(delete_managed_policy(iam, *record.policy_arn));
    app::record_audit(state, credential_event("iam_policy.deleted", record, *record.policy_arn));
    return {};
}

}  // namespace

Status delete_managed_policy(iam::IamApi& iam, const std::string& policy_arn) {
    ORVANE_TRY_ASSIGN(std::vector<iam::PolicyVersionInfo> versions,
                      iam.list_policy_versions(policy_arn));
    for (const auto& version : versions) {
        if (version.is_default)
            continue;
        ORVANE_TRY(iam.delete_policy_version(policy_arn, version.version_id));
    }
    return iam.delete_policy(policy_arn);
}

Result<std::optional<store::CredentialRecord>> delete_credential_user(
    app::AppState& state, std::string_view credential_id, ForeignDependencies foreign,
    LocalRecord local) {
    auto held = app::lock_credential(state, credential_id);
    ORVANE_TRY_ASSIGN(AccountContext context, require_account(state, credential_id));
    ORVANE_TRY_ASSIGN(store::CredentialRecord record, load_credential(state, credential_id));
    ORVANE_TRY(check_connected_account(record, context.identity.account));
    iam::IamApi& iam = *context.iam;
    ORVANE_TRY(get_managed_user(iam, record));
    ORVANE_TRY_ASSIGN(DeletionPlan plan,
                      plan_user_deletion(state, iam, context.identity.account, credential_id));
    if (plan.requires_advanced && foreign == ForeignDependencies::Refuse)
        return AppError::confirmation_required(
            "The IAM user has dependencies not created by this app: " + join(plan.blockers, " ") +
            ". Enable the advanced cleanup option to remove them.");
    const auto& deps = plan.dependencies;
    if (deps.has_login_profile || !deps.mfa_devices.empty() || !deps.signing_certificates.empty() ||
        !deps.ssh_public_keys.empty() || !deps.service_specific_credentials.empty())
        return validation_error(
            "Remove the console login profile, MFA devices, certificates, SSH keys or "
            "service-specific credentials manually before deleting this user.");

    // From here on every step changes AWS, one after another, and none is undone on failure.
    ORVANE_TRY(delete_user_keys(state, iam, record, deps.access_keys));
    for (const auto& [name, arn] : deps.attached_policies)
        ORVANE_TRY(iam.detach_user_policy(record.user_name, arn));
    for (const auto& name : deps.inline_policies)
        ORVANE_TRY(iam.delete_user_policy(record.user_name, name));
    for (const auto& group : deps.groups)
        ORVANE_TRY(iam.remove_user_from_group(record.user_name, group));
    ORVANE_TRY(iam.delete_user(record.user_name));
    app::record_audit(state, credential_event("iam_user.deleted", record, record.user_name));
    ORVANE_TRY(retire_managed_policy(state, iam, record));

    record.provision_state = store::ProvisionState::Deprovisioned;
    record.remote_state = store::RemoteState::Missing;
    record.policy_state = store::PolicyState::Missing;
    record.provision_error.reset();
    ORVANE_TRY(save_credential(state, record));
    if (local == LocalRecord::Delete) {
        // A key IAM did not list keeps its row until now: its sealed secret must not outlive it.
        for (const auto& key : record.keys) (void)delete_key_secret(state, key.id);
        ORVANE_TRY(delete_credential(state, credential_id));
        return std::optional<store::CredentialRecord>();
    }
    ORVANE_TRY_ASSIGN(store::CredentialRecord stored, load_credential(state, credential_id));
    return std::optional<store::CredentialRecord>(std::move(stored));
}

}  // namespace orvane::credentials
