#include "credentials/key_commands.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "accounts/account_session.hpp"
#include "accounts/identity.hpp"
#include "app/audit.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/tasks.hpp"
#include "aws/aws_errors.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/key_secrets.hpp"
#include "credentials/provision_request.hpp"
#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"

namespace orvane::credentials {

namespace {

using store::AccessKey;
using store::CredentialRecord;

// The region of a credential whose account record is gone (or unreadable).
constexpr std::string_view kFallbackRegion = "us-east-1";

// ---- key_test --------------------------------------------------------------------------------

// One key test in flight. It lives in the timed tasks between attempts, so no thread waits for
// it; the client configuration holds the opened secret, wiped when the test is released.
struct KeyTestRun {
    app::TaskPool& pool;
    app::ReplyWith<KeyTestResult> reply;
    aws::ClientConfig config;
    std::string expected_account;
    std::optional<std::string> expected_arn;
    std::uint32_t attempts = 0;
    std::string last_refusal;
};

KeyTestResult judge_identity(const KeyTestRun& run, const accounts::CallerIdentity& identity) {
    KeyTestResult result;
    result.attempts = run.attempts;
    result.arn = identity.arn;
    const bool expected = identity.account == run.expected_account &&
                          (!run.expected_arn || identity.arn == *run.expected_arn);
    result.ok = expected;
    result.message = expected ? "The key authenticates as the expected IAM user."
                              : "The key authenticates as " + identity.arn +
                                    " which does not match the expected user.";
    return result;
}

void attempt_key_test(const std::shared_ptr<KeyTestRun>& run) {
    ++run->attempts;
    auto identity = accounts::get_caller_identity(run->config);
    if (identity) {
        run->reply(judge_identity(*run, *identity));
        return;
    }
    if (!is_propagation_refusal(identity.error())) {
        run->reply(
            KeyTestResult{false, std::nullopt, run->attempts, app_error_display(identity.error())});
        return;
    }
    run->last_refusal = app_error_display(identity.error());
    const auto wait = std::chrono::seconds(2 * run->attempts);
    if (run->attempts < kKeyTestAttempts) {
        run->pool.spawn_after(wait, [run] { attempt_key_test(run); });
        return;
    }
    // The last wait is kept too, so a key that never becomes valid answers after 30 s in all.
    run->pool.spawn_after(wait, [run] {
        run->reply(KeyTestResult{
            false, std::nullopt, run->attempts,
            run->last_refusal +
                " (IAM changes can take several seconds to propagate; try again shortly.)"});
    });
}

// Steps before the first request: key, secret, credential and the account's region.
Result<std::shared_ptr<KeyTestRun>> start_key_test(app::AppState& state, app::TaskPool& pool,
                                                   app::ReplyWith<KeyTestResult> reply,
                                                   std::string_view key_id) {
    ORVANE_TRY_ASSIGN(KeyWithSecret loaded, load_key_with_secret(state, key_id));
    ORVANE_TRY_ASSIGN(CredentialRecord credential,
                      load_credential(state, loaded.key.credential_id));
    auto account = app::with_db(state, [&](store::Connection& conn) {
        return store::get_account(conn, credential.account_pk);
    });
    std::string region = account.ok() ? account->region : std::string(kFallbackRegion);
    auto run = std::make_shared<KeyTestRun>(
        KeyTestRun{pool, std::move(reply),
                   accounts::key_test_client(loaded.key.access_key_id, std::move(loaded.secret),
                                             std::move(region)),
                   credential.aws_account_id, credential.user_arn});
    return run;
}

// ---- key_set_active and key_delete ------------------------------------------------------------

// The key and its credential read afresh inside the credential's lock, with the account's IAM
// client and the IAM user proved to be the program's.
struct KeyContext {
    AccountContext account;
    AccessKey key;
    CredentialRecord record;
};

Result<AccessKey> read_key(app::AppState& state, std::string_view key_id) {
    return app::with_db(
        state, [&](store::Connection& conn) { return store::get_access_key(conn, key_id); });
}

Result<KeyContext> open_key(app::AppState& state, const AccessKey& first) {
    ORVANE_TRY_ASSIGN(AccountContext account, require_account(state, first.credential_id));
    ORVANE_TRY_ASSIGN(AccessKey key, read_key(state, first.id));
    ORVANE_TRY_ASSIGN(CredentialRecord record, load_credential(state, key.credential_id));
    ORVANE_TRY(check_connected_account(record, account.identity.account));
    ORVANE_TRY(get_managed_user(*account.iam, record));
    return KeyContext{std::move(account), std::move(key), std::move(record)};
}

void audit_key(app::AppState& state, std::string action, const KeyContext& context,
               const Status& outcome) {
    app::NewAuditEvent event =
        credential_event(std::move(action), context.record, context.key.access_key_id);
    if (!outcome) {
        event.success = false;
        event.error = app_error_display(outcome.error());
    }
    app::record_audit(state, std::move(event));
}

}  // namespace

bool is_propagation_refusal(const AppError& error) {
    return error.kind() == ErrorKind::AwsAccessDenied &&
           (error.text() == "InvalidClientTokenId" ||
            error.text() == "UnrecognizedClientException");
}

Result<AccessKey> set_key_active(app::AppState& state, std::string_view key_id,
                                 iam::KeyActivation activation) {
    ORVANE_TRY_ASSIGN(AccessKey first, read_key(state, key_id));
    auto held = app::lock_credential(state, first.credential_id);
    ORVANE_TRY_ASSIGN(KeyContext context, open_key(state, first));
    const bool active = activation == iam::KeyActivation::Active;
    const Status changed = context.account.iam->update_access_key(
        context.record.user_name, context.key.access_key_id, activation);
    audit_key(state, active ? "access_key.activated" : "access_key.deactivated", context, changed);
    ORVANE_TRY(changed);
    const std::string now = now_rfc3339();
    AccessKey& key = context.key;
    key.aws_status = active ? store::AwsKeyStatus::Active : store::AwsKeyStatus::Inactive;
    key.deactivated_at = active ? std::nullopt : std::optional<std::string>(now);
    key.last_verified_at = now;
    ORVANE_TRY(save_access_key(state, key));
    return std::move(key);
}

Result<AccessKey> delete_key(app::AppState& state, std::string_view key_id) {
    ORVANE_TRY_ASSIGN(AccessKey first, read_key(state, key_id));
    auto held = app::lock_credential(state, first.credential_id);
    ORVANE_TRY_ASSIGN(KeyContext context, open_key(state, first));
    Status deleted =
        context.account.iam->delete_access_key(context.record.user_name, context.key.access_key_id);
    // A key IAM no longer has is what the user asked for.
    if (!deleted && aws::is_not_found(deleted.error()))
        deleted = {};
    audit_key(state, "access_key.deleted", context, deleted);
    ORVANE_TRY(deleted);
    const std::string now = now_rfc3339();
    AccessKey& key = context.key;
    key.aws_status = store::AwsKeyStatus::Deleted;
    key.deleted_at = now;
    key.secret_available = false;
    key.last_verified_at = now;
    ORVANE_TRY(delete_key_secret(state, key.id));
    ORVANE_TRY(save_access_key(state, key));
    if (context.record.provision_state == store::ProvisionState::SecretLost) {
        // The key whose secret was lost is gone: provisioning may create a new one.
        context.record.provision_state = store::ProvisionState::PolicyAttached;
        context.record.provision_error.reset();
        ORVANE_TRY(save_credential(state, context.record));
    }
    return std::move(key);
}

void register_key_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"key_test", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::KeyIdArgs& args,
                      app::ReplyWith<KeyTestResult> reply) {
                       const auto key_id = args.key_id;
                       auto run = start_key_test(call.state(), call.pool(), reply, key_id);
                       if (!run) {
                           reply(std::move(run).error());
                           return;
                       }
                       attempt_key_test(*run);
                   });
    dispatcher.add({"key_set_active", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::KeyActiveArgs& args) -> Result<AccessKey> {
                       const auto key_id = args.key_id;
                       const bool active = args.active;
                       return set_key_active(
                           call.state(), key_id,
                           active ? iam::KeyActivation::Active : iam::KeyActivation::Inactive);
                   });
    dispatcher.add({"key_delete", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::KeyIdArgs& args) {
                       return delete_key(call.state(), args.key_id);
                   });
}

}  // namespace orvane::credentials
