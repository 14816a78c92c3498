#include "credentials/provision_commands.hpp"

#include <optional>
#include <string>

#include "accounts/identity.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "base/random.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_name.hpp"
#include "credentials/policy_document.hpp"
#include "credentials/provisioning_chain.hpp"
#include "iam/iam_api.hpp"
#include "iam/ownership.hpp"
#include "store/credentials_table.hpp"

namespace orvane::credentials {

namespace {

constexpr std::size_t kMarkerBytes = 8;

// The boundary is checked only when one is given; an AWS-managed policy (account "aws") is
// accepted, a policy of another account is not.
Status check_boundary(const std::optional<std::string>& boundary, const std::string& account) {
    if (!non_blank(boundary))
        return {};
    ORVANE_TRY(parse_policy_arn(*boundary));
    const auto owner = iam::arn_account_id(*boundary);
    if (owner && *owner != account)
        return validation_error("The permission boundary must belong to the same AWS account.");
    return {};
}

}  // namespace

Result<store::CredentialRecord> provision_credential(app::AppState& state,
                                                     const ProvisionRequest& request) {
    ORVANE_TRY_ASSIGN(accounts::VerifiedAccount verified,
                      accounts::open_account_session(state, request.account_pk));
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    ORVANE_TRY_ASSIGN(std::string name, validate_credential_name(request.metadata.name));
    const std::string recorded = verified.account.account_id.value_or("");
    if (recorded.empty())
        return validation_error("Connect the AWS account before generating credentials.");
    // An identity of another account than the recorded one was refused by the session.
    ORVANE_TRY(check_boundary(request.permission_boundary_arn, recorded));
    ORVANE_TRY_ASSIGN(PolicyPreview policy, build_policy_document(request.policy_config));
    ORVANE_TRY_ASSIGN(IamNames names, make_iam_names(name));

    const clock::WallTime now = clock::now();
    std::optional<std::string> due;
    if (request.rotation_days && *request.rotation_days != 0) {
        due = rotation_due_at(now, *request.rotation_days);
        if (!due)
            return validation_error("The rotation period reaches beyond the year 9999.");
    }
    ORVANE_TRY_ASSIGN(std::string id, random::uuid_v4());
    ORVANE_TRY_ASSIGN(std::string marker, random_hex(kMarkerBytes));

    store::CredentialRecord record;
    record.id = id;
    record.workspace_id = request.workspace_id;
    record.account_pk = verified.account.id;
    record.aws_account_id = recorded;
    record.metadata = request.metadata;
    record.metadata.name = std::move(name);
    record.user_name = std::move(names.user_name);
    record.policy_name = std::move(names.policy_name);
    record.permission_boundary_arn = non_blank(request.permission_boundary_arn);
    record.policy_config = std::move(policy.config);
    record.policy_document = std::move(policy.document);
    record.policy_hash = std::move(policy.hash);
    record.provision_state = store::ProvisionState::Pending;
    record.ownership_marker = std::move(marker);
    record.rotation_due_at = std::move(due);
    record.created_at = rfc3339(now);
    record.updated_at = record.created_at;

    // Held from before the row exists, so a resume of the fresh row waits for this run.
    auto held = app::lock_credential(state, id);
    ORVANE_TRY(app::with_db(state, [&](store::Connection& conn) {
        return store::insert_credential_row(conn, record);
    }));
    auto iam = iam::make_iam_api(verified.session);
    return run_provisioning(state, *iam, id, verified.identity.account);
}

Result<store::CredentialRecord> resume_credential(app::AppState& state, std::string_view id) {
    // Two resumes of one credential (a double click, a resume during a sweep) would both pass
    // "policy_attached" and create two keys: the second waits here and starts from the state
    // the first one left.
    auto held = app::lock_credential(state, id);
    ORVANE_TRY_ASSIGN(AccountContext context, require_account(state, id));
    return run_provisioning(state, *context.iam, id, context.identity.account);
}

namespace {

struct ProvisionArgs {
    ProvisionRequest request;
};
constexpr auto describe(const ProvisionArgs*) {
    return json::record<ProvisionArgs>("ProvisionArgs",
                                       json::field("request", &ProvisionArgs::request));
}

}  // namespace

void register_provisioning_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"credential_provision", app::RunMode::Spawned},
                   [](app::CommandCall& call, const ProvisionArgs& args) {
                       // A request the reader refuses is the framework's plain-text argument
                       // rejection.
                       const auto request = args.request;
                       return provision_credential(call.state(), request);
                   });
    dispatcher.add({"credential_resume", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::IdArgs& args) {
                       return resume_credential(call.state(), args.id);
                   });
}

}  // namespace orvane::credentials
