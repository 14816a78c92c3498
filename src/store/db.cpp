/*
 * Wraps the SQLite C API for the store. A Connection owns the database handle, runs SQL batches
 * and prepares Statements. A Statement keeps the first binding error and reports it at its first
 * step, and on its first row it builds a name-to-position index that every later Row shares. Use
 * goes in this order: prepare, bind, step or run, read row() until the next step, then reset to
 * run again. A Transaction issues BEGIN and rolls back on destruction unless commit succeeded;
 * every library failure becomes a database AppError carrying SQLite's message.
 */
#include "store/db.hpp"

#include "base/json.hpp"
#include "base/text.hpp"

#include <algorithm>

namespace orvane::store {

namespace {

// sqlite3_errmsg reports the latest failure on that handle, so this must run right after the
// failing call, before another call on the same connection replaces the message.
AppError error_of(sqlite3* db) {
    return AppError::database(sqlite3_errmsg(db));
}

}  // namespace

Result<Connection> Connection::open(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Wrapped before the result is checked, so a handle SQLite hands back from a failed open is
    // still closed on every return path.
    Connection conn(raw);
    if (rc != SQLITE_OK) {
        // With no handle there is no connection to ask for a message, so the text of the result
        // code is used instead.
        if (!raw)
            return AppError::database(sqlite3_errstr(rc));
        return error_of(raw);
    }
    sqlite3_extended_result_codes(raw, 1);
    return conn;
}

Result<Connection> Connection::open_memory() {
    return open(":memory:");
}

Status Connection::exec(std::string_view sql) {
    // sqlite3_exec needs NUL-terminated text, which a string_view does not promise; prepare avoids
    // the copy by passing the length.
    std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db.get(), text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return {};
    // sqlite3_exec allocates the message for the caller, so it is copied and then freed; if it
    // gave none, the connection's own message is used.
    std::string description = message ? message : sqlite3_errmsg(m_db.get());
    sqlite3_free(message);
    return AppError::database(std::move(description));
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in sql is compiled, because the tail pointer is not requested; use
    // exec for batches.
    const int rc =
        sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) {
        // On failure raw is null, and finalizing null does nothing.
        sqlite3_finalize(raw);
        return error_of(m_db.get());
    }
    return Statement(m_db.get(), raw);
}

Status Connection::set_busy_timeout(int milliseconds) {
    if (sqlite3_busy_timeout(m_db.get(), milliseconds) != SQLITE_OK)
        return error_of(m_db.get());
    return {};
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(m_db.get());
}

std::string Connection::last_error() const {
    return sqlite3_errmsg(m_db.get());
}

// ---- Statement --------------------------------------------------------------------------------

Statement& Statement::bind(int index, std::string_view text) {
    // Once one bind has failed, later binds are skipped so that step() reports the first failure.
    if (m_bind_error)
        return *this;
    // Reads convert every text column to UTF-8 and fail on anything else, so a row holding
    // such bytes could never be read again (nor listed, backed up or removed through the
    // commands that read it first): it is never written.
    if (!text::is_valid_utf8(text)) {
        m_bind_error = AppError::database("text for parameter " + std::to_string(index) +
                                          " is not valid UTF-8 and is not stored");
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away once bind
    // returns.
    if (sqlite3_bind_text(m_stmt.get(), index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        m_bind_error = error_of(m_db);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    if (m_bind_error)
        return *this;
    if (sqlite3_bind_int64(m_stmt.get(), index, value) != SQLITE_OK)
        m_bind_error = error_of(m_db);
    return *this;
}

Statement& Statement::bind(int index, Null) {
    if (m_bind_error)
        return *this;
    if (sqlite3_bind_null(m_stmt.get(), index) != SQLITE_OK)
        m_bind_error = error_of(m_db);
    return *this;
}

// An absent optional binds SQL NULL, and a present one binds its text, including the UTF-8 check.
Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    if (text)
        return bind(index, std::string_view(*text));
    return bind(index, Null{});
}

Result<bool> Statement::step() {
    // A kept binding error stops the statement before sqlite3_step, so nothing executes with some
    // parameters missing.
    if (m_bind_error)
        return *m_bind_error;
    const int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return error_of(m_db);
}

Status Statement::run() {
    // Rows are stepped past and discarded until SQLITE_DONE; the first error ends the loop and is
    // returned.
    for (;;) {
        auto more = step();
        if (!more)
            return std::move(more).error();
        if (!*more)
            return {};
    }
}

void Statement::reset() {
    // The outcome of the last step was already reported by step(); reset repeats it.
    (void)sqlite3_reset(m_stmt.get());
    (void)sqlite3_clear_bindings(m_stmt.get());
    // Clearing the kept error lets a reused statement start clean after a failed bind.
    m_bind_error.reset();
}

Row Statement::row() const {
    // The index is built only once per Statement, on the first call; all later rows reuse it,
    // since the columns of a prepared statement stay the same.
    if (!m_columns) {
        ColumnIndex columns;
        const int count = sqlite3_column_count(m_stmt.get());
        columns.reserve(static_cast<std::size_t>(count));
        // The names stay valid until the statement is finalized, which outlives its rows.
        for (int i = 0; i < count; ++i)
            columns.emplace_back(sqlite3_column_name(m_stmt.get(), i), i);
        // The sort is stable, so among repeated names the lower position stays first, for example
        // columns b, a, b become (a,1), (b,0), (b,2), and a lookup of b gives 0.
        std::stable_sort(columns.begin(), columns.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        m_columns = std::make_unique<const ColumnIndex>(std::move(columns));
    }
    // The Row points into this Statement and its index, so it must not outlive the Statement.
    return Row(m_stmt.get(), *m_columns);
}

// ---- Row ----------------------------------------------------------------------------------------

Row::Row(sqlite3_stmt* stmt, const ColumnIndex& columns) : m_stmt(stmt), m_columns(&columns) {}

Result<int> Row::index_of(std::string_view column) const {
    // The first column of that name, as a lookup by name in the binding would find.
    auto it = std::lower_bound(
        m_columns->begin(), m_columns->end(), column,
        [](const auto& entry, std::string_view name) { return entry.first < name; });
    if (it != m_columns->end() && it->first == column)
        return it->second;
    return AppError::database("Invalid column name: " + std::string(column));
}

bool Row::has(std::string_view column) const {
    return index_of(column).ok();
}

bool Row::is_null(std::string_view column) const {
    auto index = index_of(column);
    // An unknown column counts as NULL here rather than as an error.
    return !index || sqlite3_column_type(m_stmt, *index) == SQLITE_NULL;
}

namespace {

// These are the type names that the invalid_type messages show.
const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

AppError invalid_type(int index, std::string_view column, int type) {
    return AppError::database("Invalid column type " + std::string(type_name(type)) +
                              " at index: " + std::to_string(index) +
                              ", name: " + std::string(column));
}

}  // namespace

Result<std::optional<std::string>> Row::optional_text(std::string_view column) const {
    ORVANE_TRY_ASSIGN(const int index, index_of(column));
    // No conversion between types is attempted: an INTEGER or REAL in a text column is a type
    // error.
    const int type = sqlite3_column_type(m_stmt, index);
    if (type == SQLITE_NULL)
        return std::optional<std::string>();
    if (type != SQLITE_TEXT)
        return invalid_type(index, column, type);
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    // The length is read after sqlite3_column_text, so it counts the bytes of the text that was
    // just fetched.
    const int size = sqlite3_column_bytes(m_stmt, index);
    std::string value(data, static_cast<std::size_t>(size));
    // Text columns become UTF-8 strings; bytes that are not UTF-8 fail the read rather than
    // travel on into JSON.
    if (!text::is_valid_utf8(value))
        return AppError::database("Conversion error from type Text at index: " +
                                  std::to_string(index) + ", invalid utf-8 sequence");
    return std::optional<std::string>(std::move(value));
}

Result<std::string> Row::text(std::string_view column) const {
    ORVANE_TRY_ASSIGN(auto value, optional_text(column));
    if (!value) {
        // The lookup is repeated only to put the column's position into the NULL error message.
        ORVANE_TRY_ASSIGN(const int index, index_of(column));
        return invalid_type(index, column, SQLITE_NULL);
    }
    return std::move(*value);
}

Result<std::optional<std::int64_t>> Row::optional_integer(std::string_view column) const {
    ORVANE_TRY_ASSIGN(const int index, index_of(column));
    const int type = sqlite3_column_type(m_stmt, index);
    if (type == SQLITE_NULL)
        return std::optional<std::int64_t>();
    if (type != SQLITE_INTEGER)
        return invalid_type(index, column, type);
    // Only INTEGER storage is accepted; a REAL or TEXT value fails rather than being converted.
    return std::optional<std::int64_t>(sqlite3_column_int64(m_stmt, index));
}

Result<std::int64_t> Row::integer(std::string_view column) const {
    ORVANE_TRY_ASSIGN(auto value, optional_integer(column));
    if (!value) {
        ORVANE_TRY_ASSIGN(const int index, index_of(column));
        return invalid_type(index, column, SQLITE_NULL);
    }
    return *value;
}

AppError json_column_error(const json::Error& error) {
    // The position in the message is always 0, whichever column the text was read from.
    return AppError::database("Conversion error from type Text at index: 0, " + error.describe());
}

// ---- Transaction --------------------------------------------------------------------------------

Result<Transaction> Transaction::begin(Connection& conn) {
    // If BEGIN fails, no Transaction is built, so no ROLLBACK follows.
    ORVANE_TRY(conn.exec("BEGIN;"));
    return Transaction(conn);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_conn(std::exchange(other.m_conn, nullptr)) {}

Transaction::~Transaction() {
    // The ROLLBACK result is ignored, since a destructor has no way to report it.
    if (m_conn)
        (void)m_conn->exec("ROLLBACK;");
}

Status Transaction::commit() {
    if (!m_conn)
        return AppError::database("transaction already finished");
    auto status = m_conn->exec("COMMIT;");
    // A failed COMMIT keeps the connection, so the destructor still rolls back; after a successful
    // commit a second commit reports "already finished".
    if (status.ok())
        m_conn = nullptr;
    return status;
}

}  // namespace orvane::store
