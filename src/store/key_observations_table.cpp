/*
 * Reads and writes the key_observations rows of one access key. Loading steps one SELECT and
 * requires all four columns as non-NULL text. Writes share one upsert statement: run_upsert binds
 * a value with the current time, runs it and resets it, so one prepared statement serves a whole
 * batch inside a single transaction.
 */
#include "store/key_observations_table.hpp"

#include "base/clock.hpp"

namespace orvane::store {

namespace {

constexpr std::string_view kSelectSql =
    "SELECT kind, value, first_seen, last_seen FROM key_observations WHERE access_key_id = ?1";
// ?4 is bound once and fills both sighting columns of a new row; on a conflict only last_seen
// changes, so first_seen keeps the earliest time.
constexpr std::string_view kUpsertSql =
    "INSERT INTO key_observations (access_key_id, kind, value, first_seen, last_seen) "
    "VALUES (?1, ?2, ?3, ?4, ?4)\n"
    "ON CONFLICT(access_key_id, kind, value) DO UPDATE SET last_seen = excluded.last_seen";

Status run_upsert(Statement& stmt, std::string_view access_key_id, std::string_view kind,
                  std::string_view value) {
    // The time is read for each value, so values in one batch can carry slightly different
    // last_seen stamps.
    stmt.bind_all(access_key_id, kind, value, clock::format_offset(clock::now()));
    Status done = stmt.run();
    // Reset runs even when the run failed, so the statement is ready for the next value.
    stmt.reset();
    return done;
}

}  // namespace

Result<std::vector<KeyObservation>> load_key_observations(Connection& conn,
                                                          std::string_view access_key_id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(kSelectSql));
    stmt.bind(1, access_key_id);
    std::vector<KeyObservation> rows;
    while (true) {
        ORVANE_TRY_ASSIGN(const bool has_row, stmt.step());
        if (!has_row)
            return rows;
        const Row row = stmt.row();
        KeyObservation observation;
        ORVANE_TRY_ASSIGN(observation.kind, row.text("kind"));
        ORVANE_TRY_ASSIGN(observation.value, row.text("value"));
        ORVANE_TRY_ASSIGN(observation.first_seen, row.text("first_seen"));
        ORVANE_TRY_ASSIGN(observation.last_seen, row.text("last_seen"));
        rows.push_back(std::move(observation));
    }
}

Status upsert_key_observation(Connection& conn, std::string_view access_key_id,
                              std::string_view kind, std::string_view value) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(kUpsertSql));
    return run_upsert(stmt, access_key_id, kind, value);
}

Status record_key_observations(Connection& conn, std::string_view access_key_id,
                               const std::set<std::string>& ips,
                               const std::set<std::string>& regions) {
    // Empty input returns before any transaction is begun.
    if (ips.empty() && regions.empty())
        return {};
    // One transaction: a fetch costs one commit (one sync of the journal) however many values
    // the key has, and a failure part way leaves the rows as they were before the fetch.
    ORVANE_TRY_ASSIGN(Transaction transaction, Transaction::begin(conn));
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(kUpsertSql));
    // A failure returns through ORVANE_TRY, and the Transaction's destructor then rolls back the
    // values already written.
    for (const auto& ip : ips) ORVANE_TRY(run_upsert(stmt, access_key_id, kObservedIp, ip));
    for (const auto& region : regions)
        ORVANE_TRY(run_upsert(stmt, access_key_id, kObservedRegion, region));
    return transaction.commit();
}

}  // namespace orvane::store
