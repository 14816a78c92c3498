#include "store/schema.hpp"

#include <string>

#include "store/db.hpp"

namespace orvane::store {

namespace {

constexpr const char* kMigration1 = R"sql(
CREATE TABLE vault_header (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    header TEXT NOT NULL
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE workspaces (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    description TEXT,
    color TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE aws_accounts (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
    display_name TEXT NOT NULL,
    account_id TEXT,
    alias TEXT,
    auth_method TEXT NOT NULL,
    region TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'unknown',
    status_message TEXT,
    caller_arn TEXT,
    is_root_identity INTEGER NOT NULL DEFAULT 0,
    last_connected_at TEXT,
    notes TEXT,
    permission_checks TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX aws_accounts_workspace ON aws_accounts(workspace_id);
CREATE TABLE secrets (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    ref_id TEXT NOT NULL,
    blob TEXT NOT NULL,
    created_at TEXT NOT NULL,
    UNIQUE (kind, ref_id)
);
CREATE TABLE bucket_cache (
    account_pk TEXT NOT NULL REFERENCES aws_accounts(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    region TEXT,
    creation_date TEXT,
    accessible TEXT NOT NULL DEFAULT 'unknown',
    versioning TEXT,
    tags TEXT,
    fetched_at TEXT NOT NULL,
    PRIMARY KEY (account_pk, name)
);
CREATE TABLE credentials (
    id TEXT PRIMARY KEY,
    workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
    account_pk TEXT REFERENCES aws_accounts(id) ON DELETE SET NULL,
    aws_account_id TEXT NOT NULL,
    name TEXT NOT NULL,
    purpose TEXT,
    application TEXT,
    owner TEXT,
    environment TEXT NOT NULL,
    description TEXT,
    user_name TEXT NOT NULL,
    user_arn TEXT,
    policy_name TEXT NOT NULL,
    policy_arn TEXT,
    permission_boundary_arn TEXT,
    policy_config TEXT NOT NULL,
    policy_document TEXT NOT NULL,
    policy_hash TEXT NOT NULL,
    provision_state TEXT NOT NULL,
    provision_error TEXT,
    remote_state TEXT NOT NULL DEFAULT 'unknown',
    policy_state TEXT NOT NULL DEFAULT 'unknown',
    ownership_marker TEXT NOT NULL,
    rotation_due_at TEXT,
    last_verified_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX credentials_workspace ON credentials(workspace_id);
CREATE INDEX credentials_account ON credentials(account_pk);
CREATE TABLE access_keys (
    id TEXT PRIMARY KEY,
    credential_id TEXT NOT NULL REFERENCES credentials(id) ON DELETE CASCADE,
    access_key_id TEXT NOT NULL UNIQUE,
    aws_status TEXT NOT NULL,
    secret_available INTEGER NOT NULL DEFAULT 0,
    external INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    last_used_at TEXT,
    last_used_service TEXT,
    last_used_region TEXT,
    last_verified_at TEXT,
    deactivated_at TEXT,
    deleted_at TEXT,
    note TEXT
);
CREATE INDEX access_keys_credential ON access_keys(credential_id);
CREATE TABLE audit_events (
    id TEXT PRIMARY KEY,
    ts TEXT NOT NULL,
    workspace_id TEXT,
    aws_account_id TEXT,
    action TEXT NOT NULL,
    target TEXT,
    success INTEGER NOT NULL,
    error TEXT,
    details TEXT
);
CREATE INDEX audit_events_ts ON audit_events(ts DESC);
)sql";

// Observation rows are keyed by the AWS key id text, with no reference to access_keys, so deleting
// a key does not remove them.
constexpr const char* kMigration2 = R"sql(
CREATE TABLE key_observations (
    access_key_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    value TEXT NOT NULL,
    first_seen TEXT NOT NULL,
    last_seen TEXT NOT NULL,
    PRIMARY KEY (access_key_id, kind, value)
);
)sql";

Result<std::int64_t> read_user_version(Connection& conn) {
    ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("PRAGMA user_version"));
    ORVANE_TRY_ASSIGN(const bool has_row, stmt.step());
    if (!has_row)
        return AppError::database("Query returned no rows");
    return stmt.row().integer("user_version");
}

Status run_migration(Connection& conn, int number, const char* statements) {
    ORVANE_TRY(conn.exec("BEGIN;"));
    if (auto applied = conn.exec(statements); !applied.ok()) {
        const std::string description = applied.error().text();
        (void)conn.exec("ROLLBACK;");
        return AppError::database("migration " + std::to_string(number) +
                                  " failed: " + description);
    }
    // A failure from here on is left to the closing connection, which discards the
    // transaction when the failed start ends.
    ORVANE_TRY(conn.exec("PRAGMA user_version = " + std::to_string(number) + ";"));
    return conn.exec("COMMIT;");
}

Result<std::uint32_t> supported_version(Connection& conn) {
    ORVANE_TRY_ASSIGN(const std::int64_t version, read_user_version(conn));
    // A version outside the unsigned 32-bit range is reported the way an out-of-range column
    // conversion would be.
    if (version < 0 || version > 0xFFFFFFFFLL)
        return AppError::database("Integral value out of range at index 0: " +
                                  std::to_string(version));
    if (version > kSchemaVersion)
        return AppError::database("database schema version " + std::to_string(version) +
                                  " is newer than this build supports (" +
                                  std::to_string(kSchemaVersion) + ")");
    return static_cast<std::uint32_t>(version);
}

}  // namespace

// Checks that the version is readable and not newer than this build, without changing anything.
Status check_schema_supported(Connection& conn) {
    ORVANE_TRY(supported_version(conn));
    return {};
}

Status migrate(Connection& conn) {
    ORVANE_TRY_ASSIGN(const std::uint32_t version, supported_version(conn));
    // From version 0 both batches run, each committed on its own; if batch 2 fails, the database
    // is left at version 1, and the next call resumes with batch 2.
    if (version < 1)
        ORVANE_TRY(run_migration(conn, 1, kMigration1));
    if (version < 2)
        ORVANE_TRY(run_migration(conn, 2, kMigration2));
    return {};
}

}  // namespace orvane::store
