#include "credentials/credential_cleanup.hpp"

#include <utility>
#include <vector>

#include "app/audit.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/provision_request.hpp"
#include "iam/ownership.hpp"

namespace orvane::credentials {

namespace {

using store::CredentialRecord;

void audit(app::AppState& state, std::string action, const CredentialRecord& record,
           std::string target) {
    app::record_audit(state, credential_event(std::move(action), record, std::move(target)));
}

// The user is found by its name, so a user whose creation was never recorded goes too: its
// keys first, then the policy attachment, then the user.
Status remove_user(app::AppState& state, iam::IamApi& iam, CredentialRecord& record) {
    ORVANE_TRY_ASSIGN(std::optional<iam::IamUser> user, iam.get_user(record.user_name));
    if (!user)
        return {};
    ORVANE_TRY(iam::verify_managed_resource("IAM user", user->arn, user->tags,
                                            ownership_expectation(record)));
    ORVANE_TRY_ASSIGN(std::vector<iam::IamKeyMetadata> keys,
                      iam.list_access_keys(record.user_name));
    for (const auto& listed : keys) {
        ORVANE_TRY(iam.delete_access_key(record.user_name, listed.access_key_id));
        audit(state, "access_key.deleted", record, listed.access_key_id);
        for (auto& key : record.keys) {
            if (key.access_key_id != listed.access_key_id)
                continue;
            key.aws_status = store::AwsKeyStatus::Deleted;
            key.deleted_at = now_rfc3339();
            key.secret_available = false;
            // The key is gone in IAM either way; a local step that fails changes nothing there.
            (void)delete_key_secret(state, key.id);
            (void)save_access_key(state, key);
        }
    }
    if (record.policy_arn)
        (void)iam.detach_user_policy(record.user_name, *record.policy_arn);
    ORVANE_TRY(iam.delete_user(record.user_name));
    audit(state, "iam_user.deleted", record, record.user_name);
    return {};
}

// The policy is only looked up through its recorded ARN.
Status remove_policy(app::AppState& state, iam::IamApi& iam, const CredentialRecord& record) {
    if (!record.policy_arn)
        return {};
    ORVANE_TRY_ASSIGN(std::optional<iam::PolicySummary> policy, iam.get_policy(*record.policy_arn));
    if (!policy)
        return {};
    ORVANE_TRY(iam::verify_managed_resource("IAM policy", policy->arn, policy->tags,
                                            ownership_expectation(record)));
    ORVANE_TRY(delete_managed_policy(iam, *record.policy_arn));
    audit(state, "iam_policy.deleted", record, *record.policy_arn);
    return {};
}

}  // namespace

Result<std::optional<CredentialRecord>> cleanup_credential(app::AppState& state,
                                                           std::string_view credential_id,
                                                           LocalRecord local) {
    auto held = app::lock_credential(state, credential_id);
    ORVANE_TRY_ASSIGN(AccountContext account, require_account(state, credential_id));
    ORVANE_TRY_ASSIGN(CredentialRecord record, load_credential(state, credential_id));
    ORVANE_TRY(check_connected_account(record, account.identity.account));
    if (record.provision_state == store::ProvisionState::Complete)
        return validation_error(
            "This credential is fully provisioned. Use 'Delete IAM user' instead.");
    ORVANE_TRY(remove_user(state, *account.iam, record));
    ORVANE_TRY(remove_policy(state, *account.iam, record));
    record.provision_state = store::ProvisionState::Deprovisioned;
    record.provision_error.reset();
    record.remote_state = store::RemoteState::Missing;
    record.policy_state = store::PolicyState::Missing;
    ORVANE_TRY(save_credential(state, record));
    if (local == LocalRecord::Delete) {
        ORVANE_TRY(delete_credential(state, credential_id));
        return std::optional<CredentialRecord>();
    }
    ORVANE_TRY_ASSIGN(CredentialRecord stored, load_credential(state, credential_id));
    return std::optional<CredentialRecord>(std::move(stored));
}

void register_cleanup_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"credential_cleanup", app::RunMode::Spawned},
                   [](app::CommandCall& call,
                      const app::CleanupArgs& args) -> Result<std::optional<CredentialRecord>> {
                       const auto id = args.id;
                       const bool delete_local = args.delete_local_record;
                       return cleanup_credential(
                           call.state(), id,
                           delete_local ? LocalRecord::Delete : LocalRecord::Keep);
                   });
}

}  // namespace orvane::credentials
