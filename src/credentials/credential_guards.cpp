#include "credentials/credential_guards.hpp"

#include <string>
#include <utility>

#include "credentials/credential_store.hpp"

namespace orvane::credentials {

Result<AccountContext> require_account(app::AppState& state, std::string_view credential_id,
                                       RemovedAccountText removed) {
    ORVANE_TRY_ASSIGN(store::CredentialRecord record, load_credential(state, credential_id));
    if (record.account_pk.empty()) {
        if (removed == RemovedAccountText::Plain)
            return validation_error("This credential's AWS account was removed from the app.");
        return validation_error(
            "This credential's AWS account was removed from the app. Reconnect the account or "
            "remove the local record.");
    }
    ORVANE_TRY_ASSIGN(accounts::VerifiedAccount verified,
                      accounts::open_account_session(state, record.account_pk));
    AccountContext context;
    context.iam = iam::make_iam_api(verified.session);
    context.identity = std::move(verified.identity);
    context.record = std::move(record);
    context.account = std::move(verified.account);
    context.session = std::move(verified.session);
    return context;
}

Status check_connected_account(const store::CredentialRecord& record,
                               std::string_view connected_account) {
    if (record.aws_account_id == connected_account)
        return {};
    return AppError::ownership(
        "The connected identity belongs to account " + std::string(connected_account) +
        ", but this record targets account " + record.aws_account_id + ". Refusing to continue.");
}

iam::OwnershipExpectation ownership_expectation(const store::CredentialRecord& record) {
    return {record.id, record.ownership_marker, record.aws_account_id};
}

Result<iam::IamUser> get_managed_user(iam::IamApi& iam, const store::CredentialRecord& record) {
    ORVANE_TRY_ASSIGN(std::optional<iam::IamUser> user, iam.get_user(record.user_name));
    if (!user)
        return AppError::not_found("IAM user '" + record.user_name + "' no longer exists in AWS.");
    ORVANE_TRY(iam::verify_managed_resource("IAM user", user->arn, user->tags,
                                            ownership_expectation(record)));
    return std::move(*user);
}

Result<iam::PolicySummary> get_managed_policy(iam::IamApi& iam,
                                              const store::CredentialRecord& record) {
    if (!record.policy_arn)
        return validation_error("This credential has no managed policy recorded.");
    ORVANE_TRY_ASSIGN(std::optional<iam::PolicySummary> policy, iam.get_policy(*record.policy_arn));
    if (!policy)
        return AppError::not_found("IAM policy '" + *record.policy_arn +
                                   "' no longer exists in AWS.");
    ORVANE_TRY(iam::verify_managed_resource("IAM policy", policy->arn, policy->tags,
                                            ownership_expectation(record)));
    return std::move(*policy);
}

}  // namespace orvane::credentials
