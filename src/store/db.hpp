#pragma once
// The one SQLite access layer: an owned connection, statements finalized on release, rows read
// by column name, and transactions that roll back unless committed. Every failure of the
// library becomes kind database with SQLite's own text.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace orvane::json {
struct Error;
}

namespace orvane::store {

class Statement;

class Connection {
  public:
    // Opens read-write, creating the file, URI names accepted, no SQLite-internal mutex (the
    // application state serialises the connection), extended result codes on.
    static Result<Connection> open(const std::filesystem::path& path);
    // An in-memory database, for tests and tools.
    static Result<Connection> open_memory();

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;

    // Runs a batch of statements separated by semicolons.
    Status exec(std::string_view sql);
    // Prepares one statement; it is finalized when the Statement is released.
    Result<Statement> prepare(std::string_view sql);
    Status set_busy_timeout(int milliseconds);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    std::string last_error() const;
    sqlite3* handle() const { return m_db.get(); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    explicit Connection(sqlite3* db) : m_db(db) {}
    std::unique_ptr<sqlite3, Closer> m_db;
};

// Null, for binding an absent value.
struct Null {};

class Row;

// A statement's column names, sorted for lookup by name.
using ColumnIndex = std::vector<std::pair<std::string_view, int>>;

class Statement {
  public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Binds parameter `index` (1-based). Errors are kept and reported by step()/run(); text
    // that is not valid UTF-8 is such an error (kind database), and nothing runs.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, Null);
    Statement& bind(int index, const std::optional<std::string>& text);
    // Binds the values to ?1, ?2, ... in order.
    template <typename... Args>
    Statement& bind_all(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Steps once: true when a row is available, false when done.
    Result<bool> step();
    // Steps to completion, ignoring rows.
    Status run();
    // Makes the statement ready to run again with new bindings (a loop of writes prepares once).
    void reset();
    // The current row (valid after step() returned true, until the next step).
    Row row() const;

    sqlite3_stmt* handle() const { return m_stmt.get(); }

  private:
    friend class Connection;
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
    std::optional<AppError> m_bind_error;
    // Column names to positions, built on the first row and shared by every row after it.
    mutable std::unique_ptr<const ColumnIndex> m_columns;
};

// One result row; columns are found by name.
class Row {
  public:
    Row(sqlite3_stmt* stmt, const ColumnIndex& columns);

    bool has(std::string_view column) const;
    bool is_null(std::string_view column) const;
    // A TEXT column that must not be NULL.
    Result<std::string> text(std::string_view column) const;
    // A TEXT column that may be NULL.
    Result<std::optional<std::string>> optional_text(std::string_view column) const;
    Result<std::int64_t> integer(std::string_view column) const;
    Result<std::optional<std::int64_t>> optional_integer(std::string_view column) const;

  private:
    Result<int> index_of(std::string_view column) const;
    sqlite3_stmt* m_stmt;
    const ColumnIndex* m_columns;
};

// A JSON column that does not read as its record: the binding's conversion failure
// "Conversion error from type Text at index: 0, " + the JSON reader's message.
AppError json_column_error(const json::Error& error);

// BEGIN on creation; ROLLBACK on release unless commit() succeeded.
class Transaction {
  public:
    static Result<Transaction> begin(Connection& conn);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

  private:
    explicit Transaction(Connection& conn) : m_conn(&conn) {}
    Connection* m_conn;
};

}  // namespace orvane::store
