#pragma once
// The guards of every AWS-using credential command: require_account (the credential tied to a
// verified session of its account, with an IamApi), the connected-account check, and the
// fetches of the credential's IAM user and managed policy that prove the program owns them.

#include <memory>
#include <string_view>

#include "accounts/identity.hpp"
#include "app/state.hpp"
#include "base/error.hpp"
#include "iam/iam_api.hpp"
#include "iam/ownership.hpp"
#include "store/account_records.hpp"
#include "store/credential_records.hpp"

namespace orvane::credentials {

struct AccountContext {
    accounts::CallerIdentity identity;  // identity.account is the connected account id
    store::CredentialRecord record;
    std::unique_ptr<iam::IamApi> iam;
    store::AwsAccount account;
    // The verified session, for the clients other than IAM that sign as the account.
    aws::AccountSession session;
};

// How a credential whose account record was removed is refused: the commands that change a
// credential tell the user what to do about it; the read-only checks (verification, activity)
// only say what happened.
enum class RemovedAccountText { WithAdvice, Plain };

// Reads the credential, refuses one whose account record was removed (before any AWS
// request), opens the account's session with its identity check and builds its IamApi.
// Writes nothing.
Result<AccountContext> require_account(app::AppState& state, std::string_view credential_id,
                                       RemovedAccountText removed = RemovedAccountText::WithAdvice);

// Ownership error unless the credential lives in the connected account.
Status check_connected_account(const store::CredentialRecord& record,
                               std::string_view connected_account);

// What the credential expects of its IAM user's and policy's ownership tags.
iam::OwnershipExpectation ownership_expectation(const store::CredentialRecord& record);

// The credential's IAM user, proved to be the program's; not_found when IAM has no such user.
Result<iam::IamUser> get_managed_user(iam::IamApi& iam, const store::CredentialRecord& record);
// The credential's managed policy, proved to be the program's; validation when none is
// recorded, not_found when IAM has no such policy.
Result<iam::PolicySummary> get_managed_policy(iam::IamApi& iam,
                                              const store::CredentialRecord& record);

}  // namespace orvane::credentials
