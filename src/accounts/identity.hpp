#pragma once
// The identity check of an account session: get_caller_identity (STS GetCallerIdentity) and
// open_account_session, the entry point of every AWS-using command for a stored account.

#include <string>
#include <string_view>

#include "app/state.hpp"
#include "aws/config.hpp"
#include "aws/session.hpp"
#include "base/error.hpp"
#include "store/account_records.hpp"

namespace orvane::accounts {

struct CallerIdentity {
    std::string account;
    std::string arn;
    std::string user_id;
    bool is_root = false;
};

struct VerifiedAccount {
    store::AwsAccount account;
    aws::AccountSession session;
    CallerIdentity identity;
};

// True when the ARN ends with ":root" (the account's root user; an IAM user named root ends
// with "/root").
bool is_root_arn(std::string_view arn);

// Asks STS who the configuration's credentials are (label "Verifying identity with STS").
Result<CallerIdentity> get_caller_identity(const aws::ClientConfig& config);

// Loads the account, gets its session (cached when fresh) and checks its identity. A failed
// check drops the cached session and records status "error" with the error's text; an identity
// of another AWS account than the recorded one is an ownership error that changes nothing.
Result<VerifiedAccount> open_account_session(app::AppState& state, std::string_view account_id);

// Writes only the status and its message of one account (and stamps updated_at), so that a
// failure recorded after a slow AWS call cannot undo a rename made meanwhile. not_found "AWS
// account not found" when the row is gone.
Status save_account_status(store::Connection& conn, std::string_view account_id,
                           store::AccountStatus status, const std::optional<std::string>& message);

}  // namespace orvane::accounts
