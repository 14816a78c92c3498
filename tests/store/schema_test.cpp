#include <gtest/gtest.h>

#include "store/db.hpp"
#include "store/schema.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

store::Connection open_file(const std::filesystem::path& path) {
    auto conn = store::Connection::open(path);
    EXPECT_TRUE(conn.ok());
    EXPECT_TRUE(conn->exec("PRAGMA foreign_keys = ON;").ok());
    return std::move(conn).value();
}

std::int64_t scalar(store::Connection& conn, const std::string& sql) {
    auto stmt = conn.prepare(sql);
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->step().value());
    return sqlite3_column_int64(stmt->handle(), 0);
}

std::vector<std::string> names(store::Connection& conn, const std::string& type) {
    auto stmt = conn.prepare(
        "SELECT name FROM sqlite_master WHERE type = ?1 AND name NOT LIKE "
        "'sqlite_%' ORDER BY name");
    stmt->bind(1, type);
    std::vector<std::string> out;
    while (stmt->step().value()) out.push_back(stmt->row().text("name").value());
    return out;
}

TEST(Schema, NewDatabaseEndsAtVersionTwoWithEveryTableAndIndex) {
    testing::TempDir dir;
    auto conn = open_file(dir.path() / "vault.db");
    ASSERT_TRUE(store::migrate(conn).ok());
    EXPECT_EQ(scalar(conn, "PRAGMA user_version"), 2);
    EXPECT_EQ(names(conn, "table"),
              (std::vector<std::string>{"access_keys", "audit_events", "aws_accounts",
                                        "bucket_cache", "credentials", "key_observations",
                                        "secrets", "settings", "vault_header", "workspaces"}));
    EXPECT_EQ(names(conn, "index"),
              (std::vector<std::string>{"access_keys_credential", "audit_events_ts",
                                        "aws_accounts_workspace", "credentials_account",
                                        "credentials_workspace"}));
}

TEST(Schema, VersionOneGainsOnlyKeyObservationsAndKeepsItsRows) {
    testing::TempDir dir;
    auto conn = open_file(dir.path() / "vault.db");
    ASSERT_TRUE(store::migrate(conn).ok());
    ASSERT_TRUE(conn.exec("DROP TABLE key_observations; PRAGMA user_version = 1;"
                          "INSERT INTO settings VALUES ('k', 'v');")
                    .ok());
    ASSERT_TRUE(store::migrate(conn).ok());
    EXPECT_EQ(scalar(conn, "PRAGMA user_version"), 2);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM settings WHERE key = 'k' AND value = 'v'"), 1);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM key_observations"), 0);
}

TEST(Schema, CurrentVersionRunsNothing) {
    auto conn = store::Connection::open_memory().value();
    ASSERT_TRUE(store::migrate(conn).ok());
    ASSERT_TRUE(store::migrate(conn).ok());
    EXPECT_EQ(scalar(conn, "PRAGMA user_version"), 2);
}

TEST(Schema, NewerDatabaseIsRefusedAndLeftUntouched) {
    testing::TempDir dir;
    auto conn = open_file(dir.path() / "vault.db");
    ASSERT_TRUE(conn.exec("PRAGMA user_version = 3;").ok());
    auto status = store::migrate(conn);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(app_error_display(status.error()),
              "Database error: database schema version 3 is newer than this build supports (2)");
    EXPECT_TRUE(names(conn, "table").empty());
    EXPECT_EQ(scalar(conn, "PRAGMA user_version"), 3);
}

TEST(Schema, FailedFirstMigrationRollsBackAndNamesItsNumber) {
    auto conn = store::Connection::open_memory().value();
    ASSERT_TRUE(conn.exec("CREATE TABLE settings (x TEXT);").ok());
    auto status = store::migrate(conn);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), ErrorKind::Database);
    EXPECT_EQ(status.error().text().rfind("migration 1 failed: ", 0), 0u) << status.error().text();
    EXPECT_EQ(names(conn, "table"), std::vector<std::string>{"settings"});
    EXPECT_EQ(scalar(conn, "PRAGMA user_version"), 0);
}

struct ConstraintCase {
    const char* name;
    const char* setup;
    const char* violating;
};

void PrintTo(const ConstraintCase& c, std::ostream* os) {
    *os << c.name;
}

class SchemaConstraints : public ::testing::TestWithParam<ConstraintCase> {};

TEST_P(SchemaConstraints, AreEnforced) {
    auto conn = store::Connection::open_memory().value();
    ASSERT_TRUE(conn.exec("PRAGMA foreign_keys = ON;").ok());
    ASSERT_TRUE(store::migrate(conn).ok());
    ASSERT_TRUE(conn.exec(GetParam().setup).ok());
    auto status = conn.exec(GetParam().violating);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().text().find("constraint failed"), std::string::npos)
        << status.error().text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaConstraints,
    ::testing::Values(
        ConstraintCase{"header_id", "SELECT 1;", "INSERT INTO vault_header VALUES (2, 'h');"},
        ConstraintCase{"header_twice", "INSERT INTO vault_header VALUES (1, 'h');",
                       "INSERT INTO vault_header VALUES (1, 'h');"},
        ConstraintCase{"secret_kind_ref", "INSERT INTO secrets VALUES ('a', 'k', 'r', 'b', 't');",
                       "INSERT INTO secrets VALUES ('b', 'k', 'r', 'b', 't');"},
        ConstraintCase{"workspace_name",
                       "INSERT INTO workspaces VALUES ('a', 'W', NULL, NULL, 't', 't');",
                       "INSERT INTO workspaces VALUES ('b', 'W', NULL, NULL, 't', 't');"},
        ConstraintCase{
            "access_key_id",
            "INSERT INTO workspaces VALUES ('w', 'W', NULL, NULL, 't', 't');"
            "INSERT INTO credentials (id, workspace_id, aws_account_id, name, environment,"
            " user_name, policy_name, policy_config, policy_document, policy_hash,"
            " provision_state, ownership_marker, created_at, updated_at) VALUES"
            " ('c', 'w', '1', 'n', 'development', 'u', 'p', '{}', '{}', 'h', 'pending',"
            " 'm', 't', 't');"
            "INSERT INTO access_keys (id, credential_id, access_key_id, aws_status,"
            " created_at) VALUES ('k1', 'c', 'AKIA1', 'active', 't');",
            "INSERT INTO access_keys (id, credential_id, access_key_id, aws_status,"
            " created_at) VALUES ('k2', 'c', 'AKIA1', 'active', 't');"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Schema, DeletingAWorkspaceCascadesButKeepsSecretsAndAudit) {
    auto conn = store::Connection::open_memory().value();
    ASSERT_TRUE(conn.exec("PRAGMA foreign_keys = ON;").ok());
    ASSERT_TRUE(store::migrate(conn).ok());
    ASSERT_TRUE(
        conn.exec("INSERT INTO workspaces VALUES ('w', 'W', NULL, NULL, 't', 't');"
                  "INSERT INTO aws_accounts (id, workspace_id, display_name, auth_method,"
                  " region, created_at, updated_at) VALUES ('a', 'w', 'A', '{}', 'us-east-1',"
                  " 't', 't');"
                  "INSERT INTO bucket_cache (account_pk, name, fetched_at) VALUES ('a', 'b', 't');"
                  "INSERT INTO credentials (id, workspace_id, account_pk, aws_account_id, name,"
                  " environment, user_name, policy_name, policy_config, policy_document,"
                  " policy_hash, provision_state, ownership_marker, created_at, updated_at)"
                  " VALUES ('c', 'w', 'a', '1', 'n', 'development', 'u', 'p', '{}', '{}', 'h',"
                  " 'pending', 'm', 't', 't');"
                  "INSERT INTO access_keys (id, credential_id, access_key_id, aws_status,"
                  " created_at) VALUES ('k', 'c', 'AKIA1', 'active', 't');"
                  "INSERT INTO secrets VALUES ('s', 'account_secret', 'a', 'b', 't');"
                  "INSERT INTO audit_events (id, ts, workspace_id, action, success) VALUES"
                  " ('e', 't', 'w', 'workspace.created', 1);"
                  "DELETE FROM workspaces WHERE id = 'w';")
            .ok());
    for (const char* table : {"aws_accounts", "bucket_cache", "credentials", "access_keys"})
        EXPECT_EQ(scalar(conn, std::string("SELECT count(*) FROM ") + table), 0) << table;
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM secrets"), 1);
    EXPECT_EQ(scalar(conn, "SELECT count(*) FROM audit_events"), 1);
}

}  // namespace
}  // namespace orvane
