#pragma once
// The reconciliation sweep: every managed credential of every reachable account refreshed
// against IAM in one pass, its SweepSummary stored, audited and announced; the commands
// reconcile_sweep and reconcile_last; and the runner the scheduled loop calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/events.hpp"
#include "app/lock_triggers.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "store/account_records.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
struct AppState;
class Dispatcher;
class Platform;
}  // namespace orvane::app

namespace orvane::insights {

struct SweepSummary {
    std::string started_at;
    std::string finished_at;
    std::uint32_t accounts_checked = 0;
    std::vector<std::string> accounts_skipped;
    std::uint32_t credentials_checked = 0;
    std::uint32_t credentials_failed = 0;
    std::uint32_t attention = 0;
    std::vector<std::string> changed;
    std::string trigger;

    bool operator==(const SweepSummary&) const = default;
};
constexpr auto describe(const SweepSummary*) {
    using S = SweepSummary;
    return json::record<S>("SweepSummary", json::field("startedAt", &S::started_at),
                           json::field("finishedAt", &S::finished_at),
                           json::field("accountsChecked", &S::accounts_checked),
                           json::field("accountsSkipped", &S::accounts_skipped),
                           json::field("credentialsChecked", &S::credentials_checked),
                           json::field("credentialsFailed", &S::credentials_failed),
                           json::field("attention", &S::attention),
                           json::field("changed", &S::changed),
                           json::field("trigger", &S::trigger));
}

// Sent to the page after every sweep, manual or scheduled.
inline constexpr app::Event<SweepSummary> kReconcileComplete{"reconcile-complete"};
// The audit details: the summary without its two time stamps, "trigger" first.
json::Value sweep_audit_details(const SweepSummary& summary);

// Whether the account signs in through a role that asks for an MFA code (a serial that is
// not blank); such an account is swept only while it has a fresh cached session.
bool needs_mfa_code(const store::AwsAccount& account);
// Whether the sweep counts the credential among those needing the user after it.
bool needs_attention(store::CredentialStatus status);
// "name: ActiveInAws -> SyncRequired"
std::string status_change_line(std::string_view name, store::CredentialStatus before,
                               store::CredentialStatus after);

// One sweep with its trigger word ("manual" or "scheduled"). Fails only when the vault is
// locked at the start or the store cannot be read; unreachable accounts and failed refreshes
// become lines of the summary. The summary and its audit event are stored under one lock hold,
// best effort. Overlapping sweeps never refresh one credential at the same time: each refresh
// holds the credential's lock.
Result<SweepSummary> run_reconcile_sweep(app::AppState& state, std::string_view trigger);

// Sends "reconcile-complete" with the summary to the page.
Status emit_reconcile_complete(app::Platform& platform, const SweepSummary& summary);

// The sweep the scheduled loop runs; it announces the summary itself.
app::SweepRunner reconcile_sweep_runner();

void register_reconcile_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::insights
