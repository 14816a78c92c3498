#include "support/test_db.hpp"

#include <stdexcept>

#include "store/schema.hpp"

namespace orvane::testing {

store::Connection migrated_memory_db() {
    auto conn = store::Connection::open_memory();
    if (!conn)
        throw std::runtime_error(conn.error().text());
    if (!conn->exec("PRAGMA foreign_keys = ON;").ok() || !store::migrate(*conn).ok())
        throw std::runtime_error("migration failed");
    return std::move(conn).value();
}

std::unique_ptr<app::AppState> memory_state() {
    return std::make_unique<app::AppState>(migrated_memory_db(), "/nonexistent/vault.db");
}

}  // namespace orvane::testing
