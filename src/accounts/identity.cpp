#include "accounts/identity.hpp"

#include "accounts/account_session.hpp"
#include "aws/aws_errors.hpp"
#include "aws/sts.hpp"
#include "base/clock.hpp"
#include "store/accounts_table.hpp"

namespace orvane::accounts {

bool is_root_arn(std::string_view arn) {
    return arn.ends_with(":root");
}

Result<CallerIdentity> get_caller_identity(const aws::ClientConfig& config) {
    aws::StsClient sts(config);
    ORVANE_TRY_ASSIGN(auto answer,
                      aws::labelled("Verifying identity with STS", sts.get_caller_identity()));
    CallerIdentity identity;
    identity.account = answer.account.value_or("");
    identity.arn = answer.arn.value_or("");
    identity.user_id = answer.user_id.value_or("");
    identity.is_root = is_root_arn(identity.arn);
    return identity;
}

Status save_account_status(store::Connection& conn, std::string_view account_id,
                           store::AccountStatus status, const std::optional<std::string>& message) {
    ORVANE_TRY_ASSIGN(store::Statement stmt,
                      conn.prepare("UPDATE aws_accounts SET status = ?2, status_message = ?3, "
                                   "updated_at = ?4 WHERE id = ?1"));
    stmt.bind_all(account_id, store::account_status_word(status), message, clock::now_z());
    ORVANE_TRY(stmt.run());
    if (conn.changes() == 0)
        return AppError::not_found("AWS account not found");
    return {};
}

Result<VerifiedAccount> open_account_session(app::AppState& state, std::string_view account_id) {
    ORVANE_TRY_ASSIGN(store::AwsAccount account, app::with_db(state, [&](store::Connection& conn) {
                          return store::get_account(conn, account_id);
                      }));
    ORVANE_TRY_ASSIGN(aws::AccountSession session,
                      account_aws_config(state, account, std::nullopt, SessionLookup::UseCache));

    auto identity = get_caller_identity(aws::session_config(session));
    if (!identity.ok()) {
        app::forget_session(state.sessions, account.id);
        const std::string message = app_error_display(identity.error());
        if (auto conn = state.db.lock()) {
            // Recording the failure is best effort: the identity error is what the caller needs.
            (void)save_account_status(**conn, account.id, store::AccountStatus::Error, message);
        }
        return std::move(identity).error();
    }
    if (account.account_id && *account.account_id != identity->account) {
        return AppError::ownership("The connected identity belongs to account " +
                                   identity->account + ", but this record targets account " +
                                   *account.account_id + ". Refusing to continue.");
    }
    return VerifiedAccount{std::move(account), std::move(session), std::move(identity).value()};
}

}  // namespace orvane::accounts
