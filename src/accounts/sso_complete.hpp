#pragma once
// Finishing an IAM Identity Center sign-in: sso_accounts (the accounts and roles its token
// reaches) and sso_complete (a new or re-signed account with the sealed token, then connected).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"
#include "store/account_records.hpp"
#include "store/workspace_record.hpp"

namespace orvane::accounts {

// One account of the sso_accounts answer with the role names the token may use there.
struct SsoAccountRoles {
    std::string account_id;
    std::optional<std::string> account_name;
    std::optional<std::string> email;
    std::vector<std::string> roles;
};
constexpr auto describe(const SsoAccountRoles*) {
    using R = SsoAccountRoles;
    return json::record<R>("SsoAccountRoles", json::field("accountId", &R::account_id),
                           json::field("accountName", &R::account_name),
                           json::field("email", &R::email), json::field("roles", &R::roles));
}

struct SsoCompleteInput {
    std::string flow_id;
    // Set: re-sign this account record; absent: create a new one.
    std::optional<std::string> existing_account_id;
    std::string account_id;
    std::string workspace_id;
    std::string display_name;
    std::string region;
    std::string role_name;
};
constexpr auto describe(const SsoCompleteInput*) {
    return json::record<SsoCompleteInput>(
        "SsoCompleteInput", json::field("flowId", &SsoCompleteInput::flow_id),
        json::field("existingAccountId", &SsoCompleteInput::existing_account_id),
        json::field("accountId", &SsoCompleteInput::account_id),
        json::field("workspaceId", &SsoCompleteInput::workspace_id),
        json::field("displayName", &SsoCompleteInput::display_name),
        json::field("region", &SsoCompleteInput::region),
        json::field("roleName", &SsoCompleteInput::role_name));
}

// Every account the authorized flow's token lists and, account by account, every role; the
// flow stays in the map.
Result<std::vector<SsoAccountRoles>> sso_accounts(Guarded<app::SsoFlows>& flows,
                                                  std::string_view flow_id);

// Consumes the flow first, then creates or re-signs the account, stores the sso secret, drops
// any cached session and connects: the account as the connect saved it, or the connect's error.
Result<store::AwsAccount> sso_complete(app::AppState& state, const SsoCompleteInput& input);

// store::get_workspace under the database lock.
Result<store::Workspace> get_workspace(app::AppState& state, std::string_view workspace_id);

}  // namespace orvane::accounts
