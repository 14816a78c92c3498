#pragma once
// A migrated in-memory database and an application state around it, for store-level tests.

#include <memory>

#include "app/state.hpp"
#include "store/db.hpp"

namespace orvane::testing {

// An in-memory connection with foreign keys on and the schema migrated.
store::Connection migrated_memory_db();
// An application state over a migrated in-memory database (db_path is a placeholder).
std::unique_ptr<app::AppState> memory_state();

}  // namespace orvane::testing
