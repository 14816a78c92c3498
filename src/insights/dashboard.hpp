#pragma once
// The dashboard: one read-only snapshot of the store (counts, rotation due, attention,
// orphaned and recent credentials, recent activity, account health) taken under one hold of
// the database lock, and the dashboard_get command.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/audit.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "store/account_records.hpp"
#include "store/credential_records.hpp"

namespace orvane::store {
class Connection;
}  // namespace orvane::store

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::insights {

// A credential is due when its rotation date falls within this many seconds from now (or has
// passed) and it still has an active key.
inline constexpr std::int64_t kRotationHorizonSeconds = 14 * 24 * 3600;

struct CredentialSummary {
    std::string id;
    std::string name;
    std::string user_name;
    std::string workspace_id;
    std::string aws_account_id;
    store::CredentialStatus status = store::CredentialStatus::LocalOnly;
    std::string created_at;
    std::optional<std::string> rotation_due_at;
    std::optional<std::string> last_verified_at;
};
constexpr auto describe(const CredentialSummary*) {
    using S = CredentialSummary;
    return json::record<S>(
        "CredentialSummary", json::field("id", &S::id), json::field("name", &S::name),
        json::field("userName", &S::user_name), json::field("workspaceId", &S::workspace_id),
        json::field("awsAccountId", &S::aws_account_id), json::field("status", &S::status),
        json::field("createdAt", &S::created_at), json::field("rotationDueAt", &S::rotation_due_at),
        json::field("lastVerifiedAt", &S::last_verified_at));
}

struct AttentionItem {
    CredentialSummary credential;
    std::string reason;
};
constexpr auto describe(const AttentionItem*) {
    using A = AttentionItem;
    return json::record<A>("AttentionItem", json::field("credential", &A::credential),
                           json::field("reason", &A::reason));
}

struct AccountHealth {
    std::string id;
    std::string display_name;
    std::optional<std::string> account_id;
    store::AccountStatus status = store::AccountStatus::Unknown;
    std::optional<std::string> status_message;
    std::optional<std::string> last_connected_at;
    bool is_root_identity = false;
};
constexpr auto describe(const AccountHealth*) {
    using H = AccountHealth;
    return json::record<H>(
        "AccountHealth", json::field("id", &H::id), json::field("displayName", &H::display_name),
        json::field("accountId", &H::account_id), json::field("status", &H::status),
        json::field("statusMessage", &H::status_message),
        json::field("lastConnectedAt", &H::last_connected_at),
        json::field("isRootIdentity", &H::is_root_identity));
}

struct Dashboard {
    std::uint32_t workspaces = 0;
    std::uint32_t accounts = 0;
    std::uint32_t connected_accounts = 0;
    std::uint32_t managed_identities = 0;
    std::uint32_t active_keys = 0;
    std::uint32_t inactive_keys = 0;
    std::vector<CredentialSummary> rotation_due;
    std::vector<AttentionItem> attention;
    std::vector<CredentialSummary> recent_credentials;
    std::vector<app::AuditEvent> recent_activity;
    std::vector<AccountHealth> account_health;
    std::vector<CredentialSummary> orphaned_records;
};
constexpr auto describe(const Dashboard*) {
    using D = Dashboard;
    return json::record<D>(
        "Dashboard", json::field("workspaces", &D::workspaces),
        json::field("accounts", &D::accounts),
        json::field("connectedAccounts", &D::connected_accounts),
        json::field("managedIdentities", &D::managed_identities),
        json::field("activeKeys", &D::active_keys), json::field("inactiveKeys", &D::inactive_keys),
        json::field("rotationDue", &D::rotation_due), json::field("attention", &D::attention),
        json::field("recentCredentials", &D::recent_credentials),
        json::field("recentActivity", &D::recent_activity),
        json::field("accountHealth", &D::account_health),
        json::field("orphanedRecords", &D::orphaned_records));
}

// Why a credential in this state needs the user, or none.
std::optional<std::string> attention_reason(const store::CredentialRecord& record,
                                            store::CredentialStatus status);
// Whether the credential is due for rotation at `now`: a readable date at or before the
// horizon and at least one active key.
bool rotation_due(const store::CredentialRecord& record, clock::WallTime now);

// The whole snapshot from one connection; the caller holds the database lock for the call.
Result<Dashboard> read_dashboard(store::Connection& conn, clock::WallTime now);

void register_dashboard_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::insights
