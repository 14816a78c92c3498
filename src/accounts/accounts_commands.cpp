#include "accounts/accounts_commands.hpp"

#include "accounts/account_session.hpp"
#include "accounts/aws_permissions.hpp"
#include "accounts/profiles.hpp"
#include "app/audit.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "base/text.hpp"
#include "store/accounts_table.hpp"
#include "store/secrets_table.hpp"
#include "store/workspaces_table.hpp"

namespace orvane::accounts {

namespace {

using store::AuthMethod;

bool is_role_arn(std::string_view arn) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto colon = arn.find(':');
        parts.push_back(arn.substr(0, colon));
        if (colon == std::string_view::npos)
            break;
        arn.remove_prefix(colon + 1);
    }
    return parts.size() >= 6 && parts[0] == "arn" && parts[2] == "iam" &&
           parts[5].starts_with("role/");
}

bool is_access_key_id(std::string_view id) {
    const auto trimmed = text::trim(id);
    if (trimmed.size() < 16 || trimmed.size() > 128)
        return false;
    for (unsigned char c : trimmed) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum)
            return false;
    }
    return true;
}

// The sign-in method, from the outside in; at most one assume_role layer.
Status validate_auth_method(const AuthMethod& outer) {
    const AuthMethod* method = &outer;
    while (const auto* role = std::get_if<AuthMethod::AssumeRole>(&method->method)) {
        if (!is_role_arn(role->role_arn))
            return validation_error("'" + role->role_arn + "' is not an IAM role ARN.");
        if (std::holds_alternative<AuthMethod::AssumeRole>(role->base->method))
            return validation_error("Chained AssumeRole is not supported.");
        method = &*role->base;
    }
    if (const auto* sso = std::get_if<AuthMethod::Sso>(&method->method)) {
        if (sso->start_url.empty() || sso->sso_region.empty() || sso->account_id.empty() ||
            sso->role_name.empty())
            return validation_error("SSO configuration is incomplete.");
        return validate_region(sso->sso_region);
    }
    if (const auto* profile = std::get_if<AuthMethod::Profile>(&method->method)) {
        if (text::is_blank(profile->profile_name))
            return validation_error("Choose a profile name.");
        return {};
    }
    const auto& key = std::get<AuthMethod::StaticKeys>(method->method);
    if (!is_access_key_id(key.access_key_id))
        return validation_error("The access key ID does not look valid.");
    return {};
}

AuthMethod& innermost(AuthMethod& method) {
    AuthMethod* current = &method;
    while (auto* role = std::get_if<AuthMethod::AssumeRole>(&current->method))
        current = &*role->base;
    return *current;
}

std::optional<std::string> notes_or_null(const std::optional<std::string>& notes) {
    if (!notes || text::is_blank(*notes))
        return std::nullopt;
    return notes;
}

Status require_workspace(app::AppState& state, std::string_view workspace_id) {
    return app::with_db(state, [&](store::Connection& conn) -> Status {
        ORVANE_TRY(store::get_workspace(conn, workspace_id));
        return {};
    });
}

Result<store::AwsAccount> load_account(app::AppState& state, std::string_view id) {
    return app::with_db(state,
                        [&](store::Connection& conn) { return store::get_account(conn, id); });
}

// Saves the record and reads it back, so that the answer carries the stamped update time.
Result<store::AwsAccount> save_and_reload(app::AppState& state, const store::AwsAccount& account) {
    return app::with_db(state, [&](store::Connection& conn) -> Result<store::AwsAccount> {
        ORVANE_TRY(store::save_account(conn, account));
        return store::get_account(conn, account.id);
    });
}

app::NewAuditEvent account_event(std::string action, const store::AwsAccount& account) {
    app::NewAuditEvent event;
    event.action = std::move(action);
    event.workspace_id = account.workspace_id;
    event.aws_account_id = account.account_id;
    event.target = account.display_name;
    event.success = true;
    return event;
}

}  // namespace

Status validate_region(std::string_view region) {
    bool valid = !region.empty() && region.size() <= 32;
    for (unsigned char c : region)
        valid = valid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-');
    if (!valid)
        return validation_error("'" + std::string(region) +
                                "' is not a valid AWS region identifier.");
    return {};
}

Result<std::vector<store::AwsAccount>> accounts_list(app::AppState& state) {
    return app::with_db(state, [](store::Connection& conn) { return store::list_accounts(conn); });
}

Result<store::AwsAccount> account_create(app::AppState& state, const CreateAccountInput& input) {
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    if (text::is_blank(input.display_name))
        return validation_error("Give the account a display name.");
    ORVANE_TRY(validate_region(input.region));
    ORVANE_TRY(validate_auth_method(input.auth_method));
    ORVANE_TRY(require_workspace(state, input.workspace_id));

    AuthMethod stored = store::clone_auth_method(input.auth_method);
    std::optional<store::AccountSecret> pending;
    if (auto* key = std::get_if<AuthMethod::StaticKeys>(&innermost(stored).method)) {
        if (!input.secret || text::is_blank(input.secret->secret_access_key.view()))
            return validation_error("A secret access key is required.");
        store::AccountSecret::StaticKeys secret;
        secret.secret_access_key = SecretString(text::trim(input.secret->secret_access_key.view()));
        const auto& token = input.secret->session_token;
        if (token && !text::is_blank(token->view()))
            secret.session_token = SecretString(text::trim(token->view()));
        key->has_session_token = secret.session_token.has_value();
        pending = store::AccountSecret{std::move(secret)};
    }

    auto inserted = insert_account_with_secret(
        state, {input.workspace_id, input.display_name, input.region, input.notes, stored},
        pending ? &*pending : nullptr);
    pending.reset();
    ORVANE_TRY_ASSIGN(store::AwsAccount created, std::move(inserted));
    std::optional<std::string> mfa_code;
    if (input.connect_options)
        mfa_code = input.connect_options->mfa_token_code;
    return verify_account_identity(state, created.id, mfa_code);
}

Result<store::AwsAccount> account_update(app::AppState& state, std::string_view id,
                                         const UpdateAccountInput& input) {
    ORVANE_TRY(validate_region(input.region));
    if (text::is_blank(input.display_name))
        return validation_error("Give the account a display name.");
    ORVANE_TRY_ASSIGN(store::AwsAccount account, load_account(state, id));
    ORVANE_TRY(require_workspace(state, input.workspace_id));
    if (input.region != account.region)
        app::forget_session(state.sessions, account.id);
    account.display_name = std::string(text::trim(input.display_name));
    account.region = input.region;
    account.notes = notes_or_null(input.notes);
    account.workspace_id = input.workspace_id;
    return app::with_db(state, [&](store::Connection& conn) -> Result<store::AwsAccount> {
        // Checked again under the lock of the save: a workspace deleted since the check above
        // would otherwise fail the save with the database's foreign-key refusal.
        ORVANE_TRY(store::get_workspace(conn, account.workspace_id));
        ORVANE_TRY(store::save_account(conn, account));
        return store::get_account(conn, account.id);
    });
}

Result<store::AwsAccount> account_disconnect(app::AppState& state, std::string_view id) {
    app::forget_session(state.sessions, id);
    ORVANE_TRY_ASSIGN(store::AwsAccount account, load_account(state, id));
    account.status = store::AccountStatus::Disconnected;
    account.status_message.reset();
    ORVANE_TRY_ASSIGN(store::AwsAccount saved, save_and_reload(state, account));
    app::record_audit(state, account_event("account.disconnected", saved));
    return saved;
}

Status account_remove(app::AppState& state, std::string_view id) {
    ORVANE_TRY_ASSIGN(store::AwsAccount account, load_account(state, id));
    // One hold of the lock for both rows: a secret stored for the account in between would
    // otherwise outlive it.
    const Status removed = app::with_db(state, [&](store::Connection& conn) -> Status {
        ORVANE_TRY_ASSIGN(store::Transaction transaction, store::Transaction::begin(conn));
        ORVANE_TRY(store::delete_secret(conn, store::kAccountSecret, account.id));
        ORVANE_TRY(store::delete_account(conn, account.id));
        return transaction.commit();
    });
    ORVANE_TRY(removed);
    // Only once the row is gone: a connect that caches its session before this finds it
    // dropped here, and one that caches after finds the account gone and drops it itself.
    app::forget_session(state.sessions, account.id);
    app::record_audit(state, account_event("account.removed", account));
    return {};
}

std::vector<PermissionRequirement> permission_requirements() {
    std::vector<PermissionRequirement> rows;
    for (const auto& row : permission_check_rows())
        rows.push_back({std::string(row.feature),
                        std::vector<std::string>(row.actions.begin(), row.actions.end())});
    return rows;
}

namespace {

struct AccountCreateArgs {
    CreateAccountInput input;
};
constexpr auto describe(const AccountCreateArgs*) {
    return json::record<AccountCreateArgs>("AccountCreateArgs",
                                           json::field("input", &AccountCreateArgs::input));
}

struct AccountConnectArgs {
    std::string id;
    std::optional<ConnectOptions> options;
};
constexpr auto describe(const AccountConnectArgs*) {
    return json::record<AccountConnectArgs>("AccountConnectArgs",
                                            json::field("id", &AccountConnectArgs::id),
                                            json::field("options", &AccountConnectArgs::options));
}

struct AccountUpdateArgs {
    std::string id;
    UpdateAccountInput input;
};
constexpr auto describe(const AccountUpdateArgs*) {
    return json::record<AccountUpdateArgs>("AccountUpdateArgs",
                                           json::field("id", &AccountUpdateArgs::id),
                                           json::field("input", &AccountUpdateArgs::input));
}

}  // namespace

void register_account_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"accounts_list", app::RunMode::Inline},
                   [](app::CommandCall& call) -> Result<std::vector<store::AwsAccount>> {
                       return accounts_list(call.state());
                   });
    dispatcher.add(
        {"account_create", app::RunMode::Spawned},
        [](app::CommandCall& call, const AccountCreateArgs& args) -> Result<store::AwsAccount> {
            return account_create(call.state(), args.input);
        });
    dispatcher.add(
        {"account_connect", app::RunMode::Spawned},
        [](app::CommandCall& call, const AccountConnectArgs& args) -> Result<store::AwsAccount> {
            std::optional<std::string> mfa_code;
            if (args.options)
                mfa_code = args.options->mfa_token_code;
            return verify_account_identity(call.state(), args.id, mfa_code);
        });
    dispatcher.add(
        {"account_update", app::RunMode::Inline},
        [](app::CommandCall& call, const AccountUpdateArgs& args) -> Result<store::AwsAccount> {
            return account_update(call.state(), args.id, args.input);
        });
    dispatcher.add(
        {"account_disconnect", app::RunMode::Inline},
        [](app::CommandCall& call, const app::IdArgs& args) -> Result<store::AwsAccount> {
            return account_disconnect(call.state(), args.id);
        });
    dispatcher.add({"account_remove", app::RunMode::Inline},
                   [](app::CommandCall& call, const app::IdArgs& args) -> Result<json::Null> {
                       ORVANE_TRY(account_remove(call.state(), args.id));
                       return json::Null{};
                   });
    dispatcher.add(
        {"permission_requirements", app::RunMode::Inline, app::Needs::Nothing, app::Cost::Light},
        [](app::CommandCall&) -> Result<std::vector<PermissionRequirement>> {
            return permission_requirements();
        });
    dispatcher.add({"profiles_list", app::RunMode::Spawned, app::Needs::Nothing},
                   [](app::CommandCall&) -> Result<std::vector<AwsProfileEntry>> {
                       return profiles_list(aws::process_env());
                   });
}

}  // namespace orvane::accounts
