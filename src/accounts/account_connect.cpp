/*
 * Connects a stored AWS account and records the outcome. verify_account_identity loads the record,
 * resolves a fresh session, asks STS who the credentials belong to, and checks that answer against
 * the SSO account and any account id pinned earlier. On success it probes the probed actions
 * through one policy simulation for a principal derived from the caller ARN, reads the first
 * alias, then saves, re-reads and audits the record. A failure after the record is loaded goes
 * through connect_failed, which drops the cached session, stores an expired or error status, and
 * audits the failure.
 */
#include "accounts/account_connect.hpp"

#include "accounts/account_session.hpp"
#include "accounts/identity.hpp"
#include "app/audit.hpp"
#include "base/clock.hpp"
#include "store/accounts_table.hpp"

namespace orvane::accounts {

namespace {

using store::PermissionCheck;
using store::PermissionDecision;

// One Unknown entry per probed action, in kProbeActions order.
std::vector<PermissionCheck> all_unknown() {
    std::vector<PermissionCheck> checks;
    checks.reserve(kProbeActions.size());
    for (auto action : kProbeActions)
        checks.push_back({std::string(action), PermissionDecision::Unknown});
    return checks;
}

std::vector<PermissionCheck> probe_permissions(const aws::ClientConfig& config,
                                               const std::optional<std::string>& principal) {
    // No usable principal (root, federated or malformed ARN) means no simulator call at all.
    if (!principal)
        return all_unknown();
    aws::iam::IamClient client(config);
    aws::iam::SimulatePrincipalPolicyRequest request;
    request.policy_source_arn = *principal;
    // All probed actions go in a single request.
    request.action_names.assign(kProbeActions.begin(), kProbeActions.end());
    auto answer = client.simulate_principal_policy(request);
    // The probe only informs: a refused or failed simulation leaves every action unknown.
    if (!answer.ok())
        return all_unknown();
    return probe_checks(&answer->evaluation_results);
}

// Any failure or an empty alias list yields no alias; the connect itself does not fail over it.
std::optional<std::string> first_alias(const aws::ClientConfig& config) {
    aws::iam::IamClient client(config);
    auto answer = client.list_account_aliases();
    if (!answer.ok() || answer->items.empty())
        return std::nullopt;
    return answer->items.front();
}

// Records a failed connect (status and message only) and its audit event; answers the error
// of the failed step, or the save's error when it could not be recorded.
AppError connect_failed(app::AppState& state, const store::AwsAccount& account, AppError error) {
    // The session is dropped first, so later cached lookups cannot reuse credentials that just
    // failed.
    app::forget_session(state.sessions, account.id);
    const std::string message = app_error_display(error);
    auto saved = app::with_db(state, [&](store::Connection& conn) {
        return save_account_status(conn, account.id, connect_failure_status(error), message);
    });
    // When the status cannot be saved, the save error is returned and no audit event is recorded.
    if (!saved.ok())
        return std::move(saved).error();
    app::NewAuditEvent event;
    // Same action name as a successful connect, told apart by success being false and the error
    // message.
    event.action = "account.connected";
    event.workspace_id = account.workspace_id;
    event.aws_account_id = account.account_id;
    event.target = account.display_name;
    event.error = message;
    event.success = false;
    app::record_audit(state, std::move(event));
    return error;
}

}  // namespace

// Splits on the first five colons only, so the resource keeps any later colons. For example,
// arn:aws:sts::123456789012:assumed-role/Admin/alice gives partition aws, service sts, account
// 123456789012 and resource assumed-role/Admin/alice, which becomes
// arn:aws:iam::123456789012:role/Admin. The region field is ignored.
std::optional<std::string> simulation_principal_arn(std::string_view identity_arn) {
    std::string_view arn = identity_arn;
    std::array<std::string_view, 6> parts;
    std::size_t count = 0;
    while (count < 5) {
        auto colon = arn.find(':');
        if (colon == std::string_view::npos)
            break;
        parts[count++] = arn.substr(0, colon);
        arn.remove_prefix(colon + 1);
    }
    // Fewer than five colons cannot be an ARN.
    if (count != 5)
        return std::nullopt;
    parts[5] = arn;
    const auto partition = parts[1];
    const auto service = parts[2];
    const auto account = parts[4];
    const auto resource = parts[5];
    if (parts[0] != "arn")
        return std::nullopt;
    constexpr std::string_view kAssumedRole = "assumed-role/";
    if (service == "sts" && resource.starts_with(kAssumedRole)) {
        auto role = resource.substr(kAssumedRole.size());
        // With no further slash, find returns npos and the whole remainder is the role name.
        role = role.substr(0, role.find('/'));
        return "arn:" + std::string(partition) + ":iam::" + std::string(account) + ":role/" +
               std::string(role);
    }
    // An account root ARN, whose resource is just root, falls through to none.
    if (service == "iam" && resource.size() >= 5 &&
        (resource.starts_with("user/") || resource.starts_with("role/"))) {
        return std::string(identity_arn);
    }
    return std::nullopt;
}

// Only a decision of exactly "allowed" counts as Allowed; every other decision becomes Denied.
// Results for actions outside the probe list, and duplicates, are kept as they come.
std::vector<PermissionCheck> probe_checks(const std::vector<aws::iam::EvaluationResult>* results) {
    if (!results)
        return all_unknown();
    std::vector<PermissionCheck> checks;
    checks.reserve(results->size() + kProbeActions.size());
    for (const auto& result : *results) {
        checks.push_back({result.eval_action_name, result.eval_decision == "allowed"
                                                       ? PermissionDecision::Allowed
                                                       : PermissionDecision::Denied});
    }
    // A scan of every result for each probed action; both lists are small, so the nested loop
    // stays cheap.
    for (auto action : kProbeActions) {
        bool answered = false;
        for (const auto& result : *results)
            answered = answered || result.eval_action_name == action;
        if (!answered)
            checks.push_back({std::string(action), PermissionDecision::Unknown});
    }
    return checks;
}

store::AccountStatus connect_failure_status(const AppError& error) {
    // Only AWS errors whose text is one of these three codes count as expired; every other error,
    // including ownership mismatches, gives Error.
    if (error.is_aws()) {
        const auto& code = error.text();
        if (code == "ExpiredToken" || code == "ExpiredTokenException" ||
            code == "SsoSessionExpired")
            return store::AccountStatus::Expired;
    }
    return store::AccountStatus::Error;
}

Result<store::AwsAccount> verify_account_identity(app::AppState& state, std::string_view account_id,
                                                  const std::optional<std::string>& mfa_code) {
    // A missing account returns its lookup error directly; nothing is recorded, because there is
    // no record to update.
    ORVANE_TRY_ASSIGN(store::AwsAccount account, app::with_db(state, [&](store::Connection& conn) {
                          return store::get_account(conn, account_id);
                      }));

    // Fresh bypasses the session cache, so the identity check runs against newly resolved
    // credentials.
    auto session = account_aws_config(state, account, mfa_code, SessionLookup::Fresh);
    if (!session.ok())
        return connect_failed(state, account, std::move(session).error());
    const aws::ClientConfig config = aws::session_config(*session);

    auto checked = get_caller_identity(config);
    if (!checked.ok())
        return connect_failed(state, account, std::move(checked).error());
    const CallerIdentity identity = std::move(checked).value();

    // For an SSO account, the credentials must belong to the account named in its configuration.
    if (const auto* sso = std::get_if<store::AuthMethod::Sso>(&account.auth_method.method);
        sso && identity.account != sso->account_id) {
        return connect_failed(
            state, account,
            AppError::ownership("IAM Identity Center returned credentials for "
                                "account " +
                                identity.account + ", expected " + sso->account_id + "."));
    }
    // Once an account id has been recorded, credentials resolving to any other account are
    // refused.
    if (account.account_id && *account.account_id != identity.account) {
        return connect_failed(
            state, account,
            AppError::ownership("This account record was connected to AWS account " +
                                *account.account_id + ", but the credentials now resolve to " +
                                identity.account +
                                ". Refusing to mix accounts; create a separate account record."));
    }

    // A missing principal yields all-unknown checks without any call to IAM.
    account.permission_checks = probe_permissions(config, simulation_principal_arn(identity.arn));
    account.alias = first_alias(config);
    account.account_id = identity.account;
    account.caller_arn = identity.arn;
    account.is_root_identity = identity.is_root;
    account.status = store::AccountStatus::Connected;
    // A root identity stores the warning as its status message; any other identity clears the
    // message.
    account.status_message =
        identity.is_root ? std::optional<std::string>(kRootWarning) : std::nullopt;
    account.last_connected_at = clock::now_z();
    // Saved and then re-read, so the caller receives the record as stored. A save failure returns
    // here without a failure status or audit event.
    ORVANE_TRY_ASSIGN(
        account, app::with_db(state, [&](store::Connection& conn) -> Result<store::AwsAccount> {
            ORVANE_TRY(store::save_account(conn, account));
            return store::get_account(conn, account.id);
        }));

    app::NewAuditEvent event;
    event.action = "account.connected";
    event.workspace_id = account.workspace_id;
    event.aws_account_id = identity.account;
    // The success event targets the caller ARN, while the failure event targets the display name.
    event.target = identity.arn;
    event.success = true;
    app::record_audit(state, std::move(event));
    return account;
}

}  // namespace orvane::accounts
