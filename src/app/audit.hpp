#pragma once
// The audit log: recording events (best effort), querying them for the interface and the
// dashboard, and the whole-log reads and merges that backups use.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"

namespace orvane::store {
class Connection;
class Row;
}  // namespace orvane::store

namespace orvane::app {

struct AppState;
struct NewAuditEvent {
    std::optional<std::string> workspace_id;
    std::optional<std::string> aws_account_id;
    std::string action;
    std::optional<std::string> target;
    bool success = true;
    std::optional<std::string> error;
    std::optional<json::Value> details;
};

struct AuditEvent {
    std::string id;
    std::string ts;
    std::optional<std::string> workspace_id;
    std::optional<std::string> aws_account_id;
    std::string action;
    std::optional<std::string> target;
    bool success = false;
    std::optional<std::string> error;
    std::optional<json::Value> details;
};

constexpr auto describe(const AuditEvent*) {
    using E = AuditEvent;
    return json::record<E>("AuditEvent", json::field("id", &E::id), json::field("ts", &E::ts),
                           json::field("workspaceId", &E::workspace_id),
                           json::field("awsAccountId", &E::aws_account_id),
                           json::field("action", &E::action), json::field("target", &E::target),
                           json::field("success", &E::success), json::field("error", &E::error),
                           json::field("details", &E::details));
}

struct AuditQueryInput {
    std::optional<std::string> workspace_id;
    std::optional<std::string> aws_account_id;
    std::optional<std::string> action;
    std::optional<std::string> search;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
constexpr auto describe(const AuditQueryInput*) {
    return json::record<AuditQueryInput>(
        "AuditQueryInput", json::field("workspaceId", &AuditQueryInput::workspace_id),
        json::field("awsAccountId", &AuditQueryInput::aws_account_id),
        json::field("action", &AuditQueryInput::action),
        json::field("search", &AuditQueryInput::search),
        json::field("limit", &AuditQueryInput::limit),
        json::field("offset", &AuditQueryInput::offset));
}

struct AuditFilter {
    std::optional<std::string> workspace_id;
    std::optional<std::string> aws_account_id;
    std::optional<std::string> action;
    std::optional<std::string> search;
    std::uint32_t limit = 100;
    std::uint32_t offset = 0;
};
// Empty texts and blank searches drop out; limit defaults to 100 and offset to 0.
AuditFilter normalize_audit_query(const AuditQueryInput& input);

// The caller holds the database lock.
Result<AuditEvent> insert_audit_event(store::Connection& conn, const NewAuditEvent& event);
// Takes the database lock itself; failures (poisoned lock, insert) are dropped.
void record_audit(AppState& state, NewAuditEvent event);
Result<std::vector<AuditEvent>> query_audit_events(store::Connection& conn,
                                                   const AuditFilter& filter);
Result<std::vector<std::string>> list_audit_actions(store::Connection& conn);
Result<std::vector<AuditEvent>> list_audit_events_ascending(store::Connection& conn);
// Skips an event whose id is already stored.
Status insert_audit_event_if_absent(store::Connection& conn, const AuditEvent& event);
Result<AuditEvent> read_audit_event_row(const store::Row& row);

class Dispatcher;
void register_audit_commands(Dispatcher& dispatcher);

}  // namespace orvane::app
