#pragma once
// The account commands: accounts_list, account_create, account_connect, account_update,
// account_disconnect, account_remove and permission_requirements (profiles_list is registered
// with them), and the region check they share with the IAM Identity Center sign-in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/account_connect.hpp"
#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/secret.hpp"
#include "store/account_records.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::accounts {

struct SecretInput {
    SecretString secret_access_key;
    std::optional<SecretString> session_token;
};

struct CreateAccountInput {
    std::string workspace_id;
    std::string display_name;
    store::AuthMethod auth_method;
    std::string region;
    std::optional<std::string> notes;
    std::optional<SecretInput> secret;
    std::optional<ConnectOptions> connect_options;
};

struct UpdateAccountInput {
    std::string display_name;
    std::string region;
    std::optional<std::string> notes;
    std::string workspace_id;
};

constexpr auto describe(const SecretInput*) {
    return json::record<SecretInput>(
        "SecretInput", json::field("secretAccessKey", &SecretInput::secret_access_key),
        json::field("sessionToken", &SecretInput::session_token));
}
constexpr auto describe(const CreateAccountInput*) {
    return json::record<CreateAccountInput>(
        "CreateAccountInput", json::field("workspaceId", &CreateAccountInput::workspace_id),
        json::field("displayName", &CreateAccountInput::display_name),
        json::field("authMethod", &CreateAccountInput::auth_method),
        json::field("region", &CreateAccountInput::region),
        json::field("notes", &CreateAccountInput::notes),
        json::field("secret", &CreateAccountInput::secret),
        json::field("connectOptions", &CreateAccountInput::connect_options));
}
constexpr auto describe(const UpdateAccountInput*) {
    return json::record<UpdateAccountInput>(
        "UpdateAccountInput", json::field("displayName", &UpdateAccountInput::display_name),
        json::field("region", &UpdateAccountInput::region),
        json::field("notes", &UpdateAccountInput::notes),
        json::field("workspaceId", &UpdateAccountInput::workspace_id));
}

// One row of the permission check: a feature and the AWS actions it calls.
struct PermissionRequirement {
    std::string feature;
    std::vector<std::string> actions;
};
constexpr auto describe(const PermissionRequirement*) {
    using P = PermissionRequirement;
    return json::record<P>("PermissionRequirement", json::field("feature", &P::feature),
                           json::field("actions", &P::actions));
}

// 1 to 32 characters, each a digit, a lower-case ASCII letter or "-", exactly as given.
Status validate_region(std::string_view region);

Result<std::vector<store::AwsAccount>> accounts_list(app::AppState& state);
Result<store::AwsAccount> account_create(app::AppState& state, const CreateAccountInput& input);
Result<store::AwsAccount> account_update(app::AppState& state, std::string_view id,
                                         const UpdateAccountInput& input);
Result<store::AwsAccount> account_disconnect(app::AppState& state, std::string_view id);
Status account_remove(app::AppState& state, std::string_view id);
// The features and the AWS actions each calls, as the interface shows them.
std::vector<PermissionRequirement> permission_requirements();

void register_account_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::accounts
