/*
 * Refreshes every connected account's credentials, records what changed, and stores the result.
 * run_reconcile_sweep needs an unlocked vault. It skips disconnected accounts and MFA accounts
 * with no cached session, opens a session for each remaining account, and refreshes that account's
 * active credentials through sweep_account. After the accounts, it counts credentials needing
 * attention and stores the summary with an audit event. Callers then emit the completion event:
 * the spawned "reconcile_sweep" command does so with the "manual" trigger, and the sweep runner
 * does so with its caller's trigger. "reconcile_last" reads back the stored summary.
 */
#include "insights/reconcile_sweep.hpp"

#include <variant>

#include "accounts/account_session.hpp"
#include "accounts/identity.hpp"
#include "app/audit.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/platform.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "credentials/credential_refresh.hpp"
#include "iam/iam_api.hpp"
#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"

namespace orvane::insights {

namespace {

constexpr std::string_view kSweepAction = "reconcile.sweep";

// Builds a JSON array of the texts in their order.
json::Value text_list(const std::vector<std::string>& texts) {
    json::Value out = json::Value::array();
    for (const auto& t : texts) out.push_back(t);
    return out;
}

std::string now_text() {
    return clock::format_offset(clock::now());
}

// Refreshes the credentials of one opened account, newest first, adding to the summary.
Status sweep_account(app::AppState& state, const store::AwsAccount& account,
                     const accounts::VerifiedAccount& verified, SweepSummary& summary) {
    ORVANE_TRY_ASSIGN(auto credentials, app::with_db(state, [&](store::Connection& conn) {
                          return store::list_account_credentials(conn, account.id);
                      }));
    // One IAM client per account, shared by all of that account's refreshes.
    auto iam = iam::make_iam_api(verified.session);
    for (const auto& record : credentials) {
        // Pending and deprovisioned credentials are skipped without being counted as checked.
        if (record.provision_state == store::ProvisionState::Pending ||
            record.provision_state == store::ProvisionState::Deprovisioned)
            continue;
        const store::CredentialStatus before = store::credential_status(record);
        // refresh_credential holds the credential's own lock for its whole run, so a sweep
        // that overlaps this one waits for it instead of interleaving its saves.
        auto refreshed =
            credentials::refresh_credential(state, *iam, verified.identity.account, record.id);
        // Counted as checked whether the refresh succeeds or fails.
        ++summary.credentials_checked;
        if (!refreshed.ok()) {
            ++summary.credentials_failed;
            // A failure adds "name: message" to the changed list, and no status comparison is
            // made.
            summary.changed.push_back(record.metadata.name + ": " +
                                      app_error_display(refreshed.error()));
            continue;
        }
        const store::CredentialStatus after = store::credential_status(refreshed.value());
        // Only a status that actually changed is recorded.
        if (after != before)
            summary.changed.push_back(status_change_line(record.metadata.name, before, after));
    }
    return {};
}

// The summary and its audit event in one hold; either failing is dropped, and no audit event
// is written for a summary that was not stored.
void store_summary(app::AppState& state, const SweepSummary& summary) {
    (void)app::with_db(state, [&](store::Connection& conn) -> Status {
        ORVANE_TRY(app::set_setting(conn, app::kLastReconcileSweepKey,
                                    json::write(json::to_json(summary))));
        app::NewAuditEvent event;
        event.action = std::string(kSweepAction);
        // A stored sweep is always audited as a success; per-credential failures are in the
        // details.
        event.success = true;
        event.details = sweep_audit_details(summary);
        ORVANE_TRY(app::insert_audit_event(conn, event));
        return {};
    });
}

}  // namespace

// Mirrors the summary in camelCase, without the start and finish times.
json::Value sweep_audit_details(const SweepSummary& s) {
    json::Value out = json::Value::object();
    out.add("trigger", s.trigger);
    out.add("accountsChecked", s.accounts_checked);
    out.add("accountsSkipped", text_list(s.accounts_skipped));
    out.add("credentialsChecked", s.credentials_checked);
    out.add("credentialsFailed", s.credentials_failed);
    out.add("attention", s.attention);
    out.add("changed", text_list(s.changed));
    return out;
}

bool needs_mfa_code(const store::AwsAccount& account) {
    const auto* role = std::get_if<store::AuthMethod::AssumeRole>(&account.auth_method.method);
    // Only an assume-role account with a non-blank MFA serial needs a code; a serial of only
    // whitespace counts as none.
    return role && role->mfa_serial && !text::trim(*role->mfa_serial).empty();
}

// These three statuses count toward the summary's attention total.
bool needs_attention(store::CredentialStatus status) {
    return status == store::CredentialStatus::MissingLocalSecret ||
           status == store::CredentialStatus::AwsStateUnknown ||
           status == store::CredentialStatus::SyncRequired;
}

std::string status_change_line(std::string_view name, store::CredentialStatus before,
                               store::CredentialStatus after) {
    // For example, "app-key: A -> B", using each status's display name.
    std::string line(name);
    line += ": ";
    line += store::credential_status_display_name(before);
    line += " -> ";
    line += store::credential_status_display_name(after);
    return line;
}

Result<SweepSummary> run_reconcile_sweep(app::AppState& state, std::string_view trigger) {
    // Checked before anything is read, so a locked vault returns no summary and stores nothing.
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    SweepSummary summary;
    summary.started_at = now_text();
    summary.trigger = std::string(trigger);

    ORVANE_TRY_ASSIGN(const auto accounts, app::with_db(state, [](store::Connection& conn) {
                          return store::list_accounts(conn);
                      }));
    for (const auto& account : accounts) {
        // Disconnected accounts are skipped silently and do not appear in accounts_skipped.
        if (account.status == store::AccountStatus::Disconnected)
            continue;
        // Nobody is there to type a code: such an account is reached only through a session
        // still cached from the last connect.
        if (needs_mfa_code(account) && !accounts::cached_session(state.sessions, account.id)) {
            summary.accounts_skipped.push_back(account.display_name + " (MFA code required)");
            continue;
        }
        auto verified = accounts::open_account_session(state, account.id);
        if (!verified.ok()) {
            // The skip reason is the session error's display text.
            summary.accounts_skipped.push_back(account.display_name + " (" +
                                               app_error_display(verified.error()) + ")");
            continue;
        }
        ++summary.accounts_checked;
        // A database failure while listing an account's credentials aborts the whole sweep, so no
        // summary is stored. Refresh failures only count as failed.
        ORVANE_TRY(sweep_account(state, account, verified.value(), summary));
    }

    ORVANE_TRY_ASSIGN(const auto all, app::with_db(state, [](store::Connection& conn) {
                          return store::list_credentials(conn);
                      }));
    // Counted over everything list_credentials returns, not only the credentials of swept
    // accounts.
    for (const auto& record : all)
        if (needs_attention(store::credential_status(record)))
            ++summary.attention;
    summary.finished_at = now_text();
    // Storage failures are dropped, and the summary is still returned.
    store_summary(state, summary);
    return summary;
}

Status emit_reconcile_complete(app::Platform& platform, const SweepSummary& summary) {
    return emit(platform, kReconcileComplete, summary);
}

app::SweepRunner reconcile_sweep_runner() {
    // Returns the emit's status, so a failed emit fails the runner.
    return [](app::AppState& state, app::Platform& platform, std::string_view trigger) -> Status {
        ORVANE_TRY_ASSIGN(const SweepSummary summary, run_reconcile_sweep(state, trigger));
        return emit_reconcile_complete(platform, summary);
    };
}

void register_reconcile_commands(app::Dispatcher& dispatcher) {
    // The emit's failure is ignored here, so the command still returns the summary.
    dispatcher.add({"reconcile_sweep", app::RunMode::Spawned},
                   [](app::CommandCall& call) -> Result<SweepSummary> {
                       ORVANE_TRY_ASSIGN(SweepSummary summary,
                                         run_reconcile_sweep(call.state(), "manual"));
                       (void)emit_reconcile_complete(call.platform(), summary);
                       return summary;
                   });

    // Works while the vault is locked; a stored text that no longer reads is as good as none.
    dispatcher.add({"reconcile_last", app::RunMode::Inline},
                   [](app::CommandCall& call) -> Result<std::optional<SweepSummary>> {
                       // No vault check is made, only the stored setting is read.
                       ORVANE_TRY_ASSIGN(const auto stored,
                                         app::with_db(call.state(), [](store::Connection& conn) {
                                             return app::get_setting(conn,
                                                                     app::kLastReconcileSweepKey);
                                         }));
                       // No sweep has been stored yet.
                       if (!stored)
                           return std::optional<SweepSummary>();
                       SweepSummary summary;
                       if (json::read_text(*stored, summary))
                           return std::optional<SweepSummary>();
                       return std::optional<SweepSummary>(std::move(summary));
                   });
}

}  // namespace orvane::insights
