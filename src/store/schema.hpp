#pragma once
// The database schema, its versions and the migration routine that brings "vault.db" to the
// version this build writes.

#include <cstdint>

#include "base/error.hpp"

namespace orvane::store {

class Connection;

inline constexpr std::uint32_t kSchemaVersion = 2;

// Fails when the database was written by a newer build. Start-up calls it before anything can
// change the file (switching to write-ahead logging rewrites the header), so a newer database
// is left exactly as it was.
Status check_schema_supported(Connection& conn);
// Reads user_version and applies the pending migrations, each in a transaction of its own.
// A database newer than this build is left untouched.
Status migrate(Connection& conn);

}  // namespace orvane::store
