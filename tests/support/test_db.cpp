#include "support/test_db.hpp"

#include <stdexcept>

#include "store/schema.hpp"

namespace orvane::testing {

db::Connection migrated_memory_db() {
    auto conn = db::Connection::open_memory();
    if (!conn)
        throw std::runtime_error(conn.error().text());
    if (!conn->exec("PRAGMA foreign_keys = ON;").ok() || !migrate(*conn).ok())
        throw std::runtime_error("migration failed");
    return std::move(conn).value();
}

std::unique_ptr<AppState> memory_state() {
    return std::make_unique<AppState>(migrated_memory_db(), "/nonexistent/vault.db");
}

}  // namespace orvane::testing
