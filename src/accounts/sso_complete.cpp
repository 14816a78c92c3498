/*
 * Lists the accounts and roles an approved device sign-in reaches, and turns that sign-in into a
 * stored account. sso_accounts copies the token out of the shared flow map and leaves the flow in
 * place. sso_complete removes the flow first, builds the sso method and secret, then either
 * re-signs a record or inserts a new one. After that it drops any cached session and verifies
 * identity. Both need a token that sso_poll has already stored in the flow.
 */
#include "accounts/sso_complete.hpp"

#include <set>

#include "accounts/account_connect.hpp"
#include "accounts/account_session.hpp"
#include "accounts/accounts_commands.hpp"
#include "accounts/sso_flow.hpp"
#include "aws/aws_errors.hpp"
#include "aws/sso.hpp"
#include "base/text.hpp"
#include "store/accounts_table.hpp"
#include "store/workspaces_table.hpp"

namespace orvane::accounts {

namespace {

// Returned when the flow exists but polling has not yet stored an access token.
AppError not_approved() {
    return validation_error("The sign-in has not been approved yet.");
}

struct TokenView {
    std::string sso_region;
    SecretString access_token;
};

// Copies the region and token under the map lock, so the lock is released before any network call.
// A poisoned lock, an unknown id and an unapproved flow each give their own error.
Result<TokenView> copy_token(Guarded<app::SsoFlows>& flows, std::string_view flow_id) {
    auto map = flows.lock();
    if (!map)
        return AppError::sso_state_poisoned();
    auto found = (*map)->find(std::string(flow_id));
    if (found == (*map)->end())
        return sso_flow_expired();
    const aws::SsoFlow& flow = *found->second;
    if (!flow.access_token)
        return not_approved();
    return TokenView{flow.sso_region, *flow.access_token};
}

// Roles without a name are skipped, so an account may come back with an empty role list.
Result<std::vector<std::string>> role_names(aws::SsoClient& sso, const SecretString& token,
                                            const std::string& account_id) {
    ORVANE_TRY_ASSIGN(std::vector<aws::SsoRole> roles,
                      aws::labelled("Listing IAM Identity Center roles",
                                    sso.list_all_account_roles(token, account_id)));
    std::vector<std::string> names;
    for (auto& role : roles)
        if (role.role_name)
            names.push_back(std::move(*role.role_name));
    return names;
}

// Replaces the record's sign-in method and saves it; nothing else of it changes.
Status re_sign(app::AppState& state, std::string_view id, const store::AuthMethod& method) {
    ORVANE_TRY_ASSIGN(store::AwsAccount account, app::with_db(state, [&](store::Connection& conn) {
                          return store::get_account(conn, id);
                      }));
    account.auth_method = store::clone_auth_method(method);
    return app::with_db(
        state, [&](store::Connection& conn) { return store::save_account(conn, account); });
}

}  // namespace

Result<std::vector<SsoAccountRoles>> sso_accounts(Guarded<app::SsoFlows>& flows,
                                                  std::string_view flow_id) {
    ORVANE_TRY_ASSIGN(TokenView view, copy_token(flows, flow_id));
    aws::SsoClient sso(region_config(view.sso_region));
    std::vector<SsoAccountRoles> out;
    // Page by page, each account's roles read before the next account; a repeated page token
    // ends the listing rather than looping.
    std::set<std::string> seen_tokens;
    std::optional<std::string> next_token;
    for (;;) {
        ORVANE_TRY_ASSIGN(aws::ListAccountsResponse page,
                          aws::labelled("Listing IAM Identity Center accounts",
                                        sso.list_accounts(view.access_token, next_token)));
        for (auto& account : page.account_list) {
            // An account listed without an id is left out, since its roles cannot be asked for.
            if (!account.account_id)
                continue;
            ORVANE_TRY_ASSIGN(std::vector<std::string> roles,
                              role_names(sso, view.access_token, *account.account_id));
            out.push_back({std::move(*account.account_id), std::move(account.account_name),
                           std::move(account.email_address), std::move(roles)});
        }
        // An absent or empty token ends the listing. With tokens "a", "b", then "a" again, the
        // third page stops it, and that page's accounts are already in the answer.
        if (!page.next_token || page.next_token->empty() ||
            !seen_tokens.insert(*page.next_token).second)
            return out;
        next_token = std::move(page.next_token);
    }
}

Result<store::Workspace> get_workspace(app::AppState& state, std::string_view workspace_id) {
    return app::with_db(
        state, [&](store::Connection& conn) { return store::get_workspace(conn, workspace_id); });
}

Result<store::AwsAccount> sso_complete(app::AppState& state, const SsoCompleteInput& input) {
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    // The region is checked before the flow is taken, so a bad region leaves the flow usable for
    // another try.
    ORVANE_TRY(validate_region(input.region));

    // Taken before anything else is done with it: whatever follows, the flow is gone, and a
    // second completion of the same flow finds nothing.
    std::unique_ptr<aws::SsoFlow> flow = take_sso_flow(state.sso_flows, input.flow_id);
    // Null covers both an unknown id and a poisoned map lock; both are reported as expired.
    if (!flow)
        return sso_flow_expired();
    if (!flow->access_token)
        return not_approved();

    store::AuthMethod method{store::AuthMethod::Sso{flow->start_url, flow->sso_region,
                                                    input.account_id, input.role_name}};
    // Kept in the clear only until it is sealed.
    std::optional<store::AccountSecret> secret = store::AccountSecret{store::AccountSecret::Sso{
        *flow->access_token, flow->token_expires_at.value_or(0), flow->client_id,
        flow->client_secret, flow->client_secret_expires_at}};
    flow.reset();

    std::string account_id;
    // Re-signing changes only the auth method. The display name, workspace and region in the input
    // go unused, and the secret is stored below.
    if (input.existing_account_id) {
        ORVANE_TRY(re_sign(state, *input.existing_account_id, method));
        account_id = *input.existing_account_id;
    } else {
        if (text::is_blank(input.display_name))
            return validation_error("Give the account a display name.");
        ORVANE_TRY(get_workspace(state, input.workspace_id));
        // The secret is handed to the insert and cleared right after, whatever the outcome. So
        // this path skips the separate store step below.
        auto created = insert_account_with_secret(
            state, {input.workspace_id, input.display_name, input.region, std::nullopt, method},
            &*secret);
        secret.reset();
        if (!created.ok())
            return std::move(created).error();
        account_id = std::move(created.value().id);
    }
    // Only the re-sign path reaches here with the secret still set. It is cleared before the
    // status is checked, so a failed store does not keep it in memory.
    if (secret) {
        const Status stored = store_account_secret(state, account_id, *secret);
        secret.reset();
        ORVANE_TRY(stored);
    }
    // Dropping the cached session keeps the verification from reusing a session built before this
    // sign-in.
    app::forget_session(state.sessions, account_id);
    return verify_account_identity(state, account_id, std::nullopt);
}

}  // namespace orvane::accounts
