/*
 * Records and lists audit events in the audit_events table. Writes go through bind_and_run, which
 * puts either INSERT or INSERT OR IGNORE before one shared column list. record_audit writes under
 * the database lock and drops any failure. Reads turn client input into a filter, build a
 * parameterized query from its optional conditions, and decode each row through
 * read_audit_event_row. The list and the distinct actions are exposed as inline commands.
 */
#include "app/audit.hpp"

#include <algorithm>

#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "store/db.hpp"

namespace orvane::app {

namespace {

// The verb is left off so that the same text serves both the plain insert and the one that skips
// rows breaking a constraint.
constexpr const char* kInsertColumns =
    "INTO audit_events (id, ts, workspace_id, aws_account_id, action, target, success, error, "
    "details)\n         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";

std::optional<std::string> details_text(const std::optional<json::Value>& details) {
    if (!details)
        return std::nullopt;
    // Details are stored as JSON text, or null when absent.
    return json::write(*details);
}

Status bind_and_run(store::Connection& conn, const std::string& verb, const std::string& id,
                    const std::string& ts, const std::optional<std::string>& workspace_id,
                    const std::optional<std::string>& aws_account_id, const std::string& action,
                    const std::optional<std::string>& target, bool success,
                    const std::optional<std::string>& error,
                    const std::optional<json::Value>& details) {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(verb + " " + kInsertColumns));
    // The boolean goes in as the integer 0 or 1. The nine values follow the ?1 to ?9 order of the
    // column list.
    stmt.bind_all(id, ts, workspace_id, aws_account_id, action, target,
                  static_cast<std::int64_t>(success ? 1 : 0), error, details_text(details));
    return stmt.run();
}

}  // namespace

AuditFilter normalize_audit_query(const AuditQueryInput& input) {
    // An empty string counts as absent for the three exact-match filters, so an empty field in the
    // request does not restrict the query to empty column values.
    auto non_empty = [](const std::optional<std::string>& s) -> std::optional<std::string> {
        if (!s || s->empty())
            return std::nullopt;
        return s;
    };
    AuditFilter filter;
    filter.workspace_id = non_empty(input.workspace_id);
    filter.aws_account_id = non_empty(input.aws_account_id);
    filter.action = non_empty(input.action);
    // A blank search means no search; a real one is used exactly as typed.
    if (input.search && !text::is_blank(*input.search))
        filter.search = input.search;
    // By default the query returns 100 rows from offset 0. The limit is bounded later, when the
    // query is built.
    filter.limit = input.limit.value_or(100);
    filter.offset = input.offset.value_or(0);
    return filter;
}

Result<AuditEvent> insert_audit_event(store::Connection& conn, const NewAuditEvent& event) {
    ORVANE_TRY_ASSIGN(auto id, random::uuid_v4());
    // The id and timestamp are made here, so the caller's event carries neither; the returned copy
    // is the row as written.
    AuditEvent stored{std::move(id),        clock::now_z(), event.workspace_id,
                      event.aws_account_id, event.action,   event.target,
                      event.success,        event.error,    event.details};
    ORVANE_TRY(bind_and_run(conn, "INSERT", stored.id, stored.ts, stored.workspace_id,
                            stored.aws_account_id, stored.action, stored.target, stored.success,
                            stored.error, stored.details));
    return stored;
}

// Failures are dropped: a poisoned database lock or a failed insert leaves no row, and the caller
// carries on.
void record_audit(AppState& state, NewAuditEvent event) {
    auto conn = state.db.lock();
    if (!conn)
        return;
    (void)insert_audit_event(**conn, event);
}

// Keeps the event's own id and timestamp; a row that conflicts is skipped without an error.
Status insert_audit_event_if_absent(store::Connection& conn, const AuditEvent& e) {
    return bind_and_run(conn, "INSERT OR IGNORE", e.id, e.ts, e.workspace_id, e.aws_account_id,
                        e.action, e.target, e.success, e.error, e.details);
}

Result<AuditEvent> read_audit_event_row(const store::Row& row) {
    AuditEvent e;
    ORVANE_TRY_ASSIGN(e.id, row.text("id"));
    ORVANE_TRY_ASSIGN(e.ts, row.text("ts"));
    ORVANE_TRY_ASSIGN(e.workspace_id, row.optional_text("workspace_id"));
    ORVANE_TRY_ASSIGN(e.aws_account_id, row.optional_text("aws_account_id"));
    ORVANE_TRY_ASSIGN(e.action, row.text("action"));
    ORVANE_TRY_ASSIGN(e.target, row.optional_text("target"));
    // Any nonzero integer reads as success.
    ORVANE_TRY_ASSIGN(const std::int64_t success, row.integer("success"));
    e.success = success != 0;
    ORVANE_TRY_ASSIGN(e.error, row.optional_text("error"));
    ORVANE_TRY_ASSIGN(const auto details, row.optional_text("details"));
    // Details that no longer parse list as null rather than hiding the event.
    if (details) {
        if (auto parsed = json::parse(*details))
            e.details = std::move(parsed).value();
    }
    return e;
}

namespace {

// Steps until no row remains. The first step or row that fails ends the whole read with its error.
Result<std::vector<AuditEvent>> collect(store::Statement& stmt) {
    std::vector<AuditEvent> events;
    for (;;) {
        ORVANE_TRY_ASSIGN(const bool has_row, stmt.step());
        if (!has_row)
            return events;
        ORVANE_TRY_ASSIGN(auto event, read_audit_event_row(stmt.row()));
        events.push_back(std::move(event));
    }
}

}  // namespace

Result<std::vector<AuditEvent>> query_audit_events(store::Connection& conn,
                                                   const AuditFilter& filter) {
    // "WHERE 1=1" lets each optional condition be added with AND, without tracking which condition
    // comes first.
    std::string sql = "SELECT * FROM audit_events WHERE 1=1";
    std::vector<std::string> values;
    if (filter.workspace_id) {
        sql += " AND workspace_id = ?";
        values.push_back(*filter.workspace_id);
    }
    if (filter.aws_account_id) {
        sql += " AND aws_account_id = ?";
        values.push_back(*filter.aws_account_id);
    }
    if (filter.action) {
        sql += " AND action = ?";
        values.push_back(*filter.action);
    }
    if (filter.search) {
        sql += " AND (action LIKE ? OR target LIKE ? OR error LIKE ? OR details LIKE ?)";
        // The search is wrapped in % for a substring match. The characters % and _ typed in the
        // search keep their LIKE meaning, and a NULL target, error or details never matches.
        const std::string pattern = "%" + *filter.search + "%";
        values.insert(values.end(), 4, pattern);
    }
    sql += " ORDER BY ts DESC LIMIT ? OFFSET ?";
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare(sql));
    int index = 0;
    // Placeholders are numbered in the order their conditions were appended, with limit and offset
    // last. For example, a workspace filter plus a search bind 1 to 5, then limit at 6 and offset
    // at 7.
    for (const auto& value : values) stmt.bind(++index, value);
    // Example: a limit of 0 becomes 1 and 5000 becomes 1000. The offset is not bounded.
    const std::uint32_t limit = std::clamp<std::uint32_t>(filter.limit, 1, 1000);
    stmt.bind(++index, static_cast<std::int64_t>(limit));
    stmt.bind(++index, static_cast<std::int64_t>(filter.offset));
    return collect(stmt);
}

Result<std::vector<std::string>> list_audit_actions(store::Connection& conn) {
    ORVANE_TRY_ASSIGN(auto stmt,
                      conn.prepare("SELECT DISTINCT action FROM audit_events ORDER BY action"));
    std::vector<std::string> actions;
    for (;;) {
        ORVANE_TRY_ASSIGN(const bool has_row, stmt.step());
        if (!has_row)
            return actions;
        ORVANE_TRY_ASSIGN(auto action, stmt.row().text("action"));
        actions.push_back(std::move(action));
    }
}

Result<std::vector<AuditEvent>> list_audit_events_ascending(store::Connection& conn) {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT * FROM audit_events ORDER BY ts ASC"));
    return collect(stmt);
}

namespace {

struct AuditQueryArgs {
    AuditQueryInput query;
};
constexpr auto describe(const AuditQueryArgs*) {
    return json::record<AuditQueryArgs>("AuditQueryArgs",
                                        json::field("query", &AuditQueryArgs::query));
}

}  // namespace

void register_audit_commands(Dispatcher& dispatcher) {
    dispatcher.add(
        {"audit_list", RunMode::Inline},
        [](CommandCall& call, const AuditQueryArgs& args) -> Result<std::vector<AuditEvent>> {
            const AuditFilter filter = normalize_audit_query(args.query);
            return with_db(call.state(), [&](store::Connection& conn) {
                return query_audit_events(conn, filter);
            });
        });
    dispatcher.add({"audit_actions", RunMode::Inline},
                   [](CommandCall& call) -> Result<std::vector<std::string>> {
                       return with_db(call.state(), [](store::Connection& conn) {
                           return list_audit_actions(conn);
                       });
                   });
}

}  // namespace orvane::app
