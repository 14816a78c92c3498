/*
 * Builds the dashboard snapshot from one store connection: read_dashboard reads counts, accounts,
 * credential states and recent audit events, then sorts each credential into the recent,
 * rotation-due, attention and orphaned lists. attention_reason and rotation_due decide two of
 * those lists and are also callable on their own. narrow_count turns each 64-bit store count into
 * the 32-bit fields the Dashboard carries, failing the whole read on a value that does not fit.
 * register_dashboard_commands runs read_dashboard as the inline dashboard_get command inside
 * with_db.
 */
#include "insights/dashboard.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "store/account_records.hpp"
#include "store/accounts_table.hpp"
#include "store/credentials_table.hpp"
#include "store/db.hpp"
#include "store/workspaces_table.hpp"

namespace orvane::insights {

namespace {

constexpr std::size_t kRecentCredentials = 5;
constexpr std::uint32_t kRecentEvents = 10;

// Rejects negatives and anything above 4294967295 as a database error; 5000000000, for example,
// fails instead of wrapping to 705032704.
Result<std::uint32_t> narrow_count(std::int64_t n) {
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max())
        return AppError::database("count " + std::to_string(n) +
                                  " does not fit an unsigned 32-bit number");
    return static_cast<std::uint32_t>(n);
}

// The braces fill CredentialSummary by position, so this order must match its field order; the
// status comes from the caller, which has already computed it.
CredentialSummary summarize(const store::CredentialRecord& r, store::CredentialStatus status) {
    return {r.id,   r.metadata.name, r.user_name,       r.workspace_id,    r.aws_account_id,
            status, r.created_at,    r.rotation_due_at, r.last_verified_at};
}

}  // namespace

std::optional<std::string> attention_reason(const store::CredentialRecord& record,
                                            store::CredentialStatus status) {
    using store::CredentialStatus;
    switch (status) {
        case CredentialStatus::MissingLocalSecret:
            return "An active key has no locally stored secret.";
        case CredentialStatus::DeletedInAws:
            return "Resources were deleted outside the app.";
        case CredentialStatus::AwsStateUnknown:
            return "AWS state has not been verified.";
        case CredentialStatus::SyncRequired:
            // A stored provisioning error, when there is one, is shown in place of the generic
            // reconcile text.
            return record.provision_error ? *record.provision_error
                                          : "Local and AWS state differ; reconcile.";
        case CredentialStatus::ActiveInAws:
        case CredentialStatus::InactiveInAws:
        case CredentialStatus::LocalOnly:
            return std::nullopt;
    }
    // Every enumerator has its own case above, so this is reached only for a value outside the
    // named ones.
    return std::nullopt;
}

bool rotation_due(const store::CredentialRecord& record, clock::WallTime now) {
    // An absent rotation date, like an unparsable one below, means not due.
    if (!record.rotation_due_at)
        return false;
    const auto due = clock::parse_rfc3339(*record.rotation_due_at);
    // The test is strict: with the horizon at 1209600 seconds, a date exactly fourteen days from
    // now is due, one second later is not, and any past date is due.
    if (!due || *due > now + std::chrono::seconds(kRotationHorizonSeconds))
        return false;
    // A credential whose keys are all inactive is never due, whatever its date.
    return std::any_of(record.keys.begin(), record.keys.end(), [](const store::AccessKey& k) {
        return k.aws_status == store::AwsKeyStatus::Active;
    });
}

Result<Dashboard> read_dashboard(store::Connection& conn, clock::WallTime now) {
    Dashboard d;
    ORVANE_TRY_ASSIGN(const std::int64_t workspaces, store::count_workspaces(conn));
    ORVANE_TRY_ASSIGN(d.workspaces, narrow_count(workspaces));
    ORVANE_TRY_ASSIGN(const auto accounts, store::list_accounts(conn));
    ORVANE_TRY_ASSIGN(const auto credentials, store::list_credential_states(conn));
    ORVANE_TRY_ASSIGN(const store::CredentialCounts counts, store::count_summary(conn));
    ORVANE_TRY_ASSIGN(d.managed_identities, narrow_count(counts.credentials));
    ORVANE_TRY_ASSIGN(d.active_keys, narrow_count(counts.active_keys));
    ORVANE_TRY_ASSIGN(d.inactive_keys, narrow_count(counts.inactive_keys));

    // The set holds views into the ids of accounts, which lives until the function returns.
    std::unordered_set<std::string_view> account_ids;
    account_ids.reserve(accounts.size());
    for (const auto& account : accounts) account_ids.insert(account.id);

    for (std::size_t i = 0; i < credentials.size(); ++i) {
        const auto& record = credentials[i];
        const store::CredentialStatus status = store::credential_status(record);
        // The first five credentials in the order list_credential_states returns them; this runs
        // before the deprovisioned skip, so deprovisioned ones can appear here.
        if (i < kRecentCredentials)
            d.recent_credentials.push_back(summarize(record, status));
        // Deprovisioned credentials never reach the rotation-due, attention or orphaned lists.
        if (record.provision_state == store::ProvisionState::Deprovisioned)
            continue;
        if (rotation_due(record, now))
            d.rotation_due.push_back(summarize(record, status));
        if (auto reason = attention_reason(record, status))
            d.attention.push_back({summarize(record, status), std::move(*reason)});
        // Orphaned means no account key at all, or one that names no listed account.
        if (record.account_pk.empty() || !account_ids.contains(record.account_pk))
            d.orphaned_records.push_back(summarize(record, status));
    }

    // Only the limit is set, so every other filter field keeps its default and at most ten events
    // are returned.
    app::AuditFilter newest;
    newest.limit = kRecentEvents;
    ORVANE_TRY_ASSIGN(d.recent_activity, app::query_audit_events(conn, newest));

    // The account total goes through the same range check as the store counts.
    ORVANE_TRY_ASSIGN(d.accounts, narrow_count(static_cast<std::int64_t>(accounts.size())));
    for (const auto& account : accounts) {
        if (account.status == store::AccountStatus::Connected)
            ++d.connected_accounts;
        d.account_health.push_back({account.id, account.display_name, account.account_id,
                                    account.status, account.status_message,
                                    account.last_connected_at, account.is_root_identity});
    }
    return d;
}

void register_dashboard_commands(app::Dispatcher& dispatcher) {
    // Reads no secret, so the vault state is not consulted; the lock is let go before the
    // answer is written.
    dispatcher.add({"dashboard_get", app::RunMode::Inline},
                   [](app::CommandCall& call) -> Result<Dashboard> {
                       // now is read inside with_db, so the rotation horizon is measured from the
                       // moment the lock is held.
                       return with_db(call.state(), [](store::Connection& conn) {
                           return read_dashboard(conn, clock::now());
                       });
                   });
}

}  // namespace orvane::insights
