/*
 * Maps rows of table aws_accounts to AwsAccount records and back through prepared statements on a
 * Connection. The readers run a SELECT and hand each row to account_from_row, which reads the
 * columns one by one and stops at the first failure. auth_method and permission_checks are stored
 * as JSON text and status as its word. The writers build the JSON texts before preparing, then
 * bind sixteen (insert) or fifteen (update) positional values in column order. save and delete
 * report not_found when no row changed.
 */
#include "store/accounts_table.hpp"

#include "base/clock.hpp"
#include "base/random.hpp"
#include "base/text.hpp"
#include "store/columns.hpp"

namespace orvane::store {

namespace {

constexpr std::string_view k_not_found = "AWS account not found";

// The sixteen placeholders follow the column list; insert_account and insert_restored_account both
// bind in exactly this order, so a new column means changing both calls.
constexpr std::string_view k_insert_sql =
    "INSERT INTO aws_accounts (id, workspace_id, display_name, account_id, alias, auth_method, "
    "region, status, status_message, caller_arn, is_root_identity, last_connected_at, notes, "
    "permission_checks, created_at, updated_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// ?1 is the id in the WHERE clause and created_at has no placeholder, so an update never changes
// it; updated_at is ?15, the last value save_account binds.
constexpr std::string_view k_update_sql =
    "UPDATE aws_accounts SET workspace_id = ?2, display_name = ?3, account_id = ?4, alias = ?5, "
    "auth_method = ?6, region = ?7, status = ?8, status_message = ?9, caller_arn = ?10, "
    "is_root_identity = ?11, last_connected_at = ?12, notes = ?13, permission_checks = ?14, "
    "updated_at = ?15 WHERE id = ?1";

// Steps until step() reports no row; a failing step or row read returns that error and drops the
// accounts collected so far.
Result<std::vector<AwsAccount>> collect_accounts(Statement& stmt) {
    std::vector<AwsAccount> accounts;
    while (true) {
        ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row)
            break;
        ORVANE_TRY_ASSIGN(AwsAccount account, account_from_row(stmt.row()));
        accounts.push_back(std::move(account));
    }
    return accounts;
}

}  // namespace

// Every writer uses this, so the column always holds the tagged form that json_column<AuthMethod>
// reads back in account_from_row.
std::string auth_method_json(const AuthMethod& method) {
    return json::write(to_json(method));
}

Result<AwsAccount> account_from_row(const Row& row) {
    AwsAccount a;
    ORVANE_TRY_ASSIGN(a.id, row.text("id"));
    ORVANE_TRY_ASSIGN(a.workspace_id, row.text("workspace_id"));
    ORVANE_TRY_ASSIGN(a.display_name, row.text("display_name"));
    ORVANE_TRY_ASSIGN(a.account_id, row.optional_text("account_id"));
    ORVANE_TRY_ASSIGN(a.alias, row.optional_text("alias"));
    // A malformed auth_method text fails the whole row, unlike status below.
    ORVANE_TRY_ASSIGN(a.auth_method, json_column<AuthMethod>(row, "auth_method"));
    ORVANE_TRY_ASSIGN(a.region, row.text("region"));
    ORVANE_TRY_ASSIGN(std::string status, row.text("status"));
    // A word outside the five known ones, for example "paused", becomes AccountStatus::Unknown
    // instead of an error.
    a.status = parse_account_status(status);
    ORVANE_TRY_ASSIGN(a.status_message, row.optional_text("status_message"));
    ORVANE_TRY_ASSIGN(a.caller_arn, row.optional_text("caller_arn"));
    ORVANE_TRY_ASSIGN(a.is_root_identity, flag_column(row, "is_root_identity"));
    ORVANE_TRY_ASSIGN(a.last_connected_at, row.optional_text("last_connected_at"));
    ORVANE_TRY_ASSIGN(a.notes, row.optional_text("notes"));
    // Must be a JSON array of checks; insert_account stores "[]", so a new row reads back as an
    // empty vector.
    ORVANE_TRY_ASSIGN(a.permission_checks,
                      json_column<std::vector<PermissionCheck>>(row, "permission_checks"));
    ORVANE_TRY_ASSIGN(a.created_at, row.text("created_at"));
    ORVANE_TRY_ASSIGN(a.updated_at, row.text("updated_at"));
    return a;
}

// NOCASE folds only ASCII letters, so "beta" sorts before "Gamma".
Result<std::vector<AwsAccount>> list_accounts(Connection& conn) {
    ORVANE_TRY_ASSIGN(
        Statement stmt,
        conn.prepare("SELECT * FROM aws_accounts ORDER BY display_name COLLATE NOCASE"));
    return collect_accounts(stmt);
}

Result<AwsAccount> get_account(Connection& conn, std::string_view id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("SELECT * FROM aws_accounts WHERE id = ?1"));
    stmt.bind(1, id);
    ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
    // No matching row gives not_found with the message shared by save and delete.
    if (!has_row)
        return AppError::not_found(std::string(k_not_found));
    return account_from_row(stmt.row());
}

Result<AwsAccount> insert_account(Connection& conn, std::string_view workspace_id,
                                  std::string_view display_name, std::string_view region,
                                  const std::optional<std::string>& notes,
                                  const AuthMethod& auth_method) {
    // One timestamp serves both created_at and updated_at, so a new record has them equal; a uuid
    // failure returns before anything is written.
    std::string now = clock::now_z();
    ORVANE_TRY_ASSIGN(std::string id, random::uuid_v4());

    AwsAccount a;
    a.id = std::move(id);
    a.workspace_id = std::string(workspace_id);
    a.display_name = std::string(text::trim(display_name));
    a.auth_method = auth_method;
    a.region = std::string(region);
    a.status = AccountStatus::Disconnected;
    a.is_root_identity = false;
    // Blankness is judged on the trimmed text, but the untrimmed notes are stored: "  x " is kept
    // as "  x ", while "   " becomes absent.
    if (notes && !text::trim(*notes).empty())
        a.notes = notes;
    a.created_at = now;
    a.updated_at = std::move(now);

    std::string method = auth_method_json(a.auth_method);
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_insert_sql));
    // The returned record matches what is bound: null account_id, alias, status_message,
    // caller_arn and last_connected_at, 0 for the root flag, and "[]" for the checks.
    stmt.bind_all(a.id, a.workspace_id, a.display_name, Null{}, Null{}, method, a.region,
                  account_status_word(a.status), Null{}, Null{}, std::int64_t{0}, Null{}, a.notes,
                  std::string_view("[]"), a.created_at, a.updated_at);
    ORVANE_TRY(stmt.run());
    return a;
}

Status insert_restored_account(Connection& conn, const AwsAccount& a) {
    std::string method = auth_method_json(a.auth_method);
    std::string checks = json::write(json::to_json(a.permission_checks));
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_insert_sql));
    // Status is forced to disconnected and status_message to null, while the record's own status
    // and message are ignored; everything else, id and times included, is stored as given.
    stmt.bind_all(a.id, a.workspace_id, a.display_name, a.account_id, a.alias, method, a.region,
                  account_status_word(AccountStatus::Disconnected), Null{}, a.caller_arn,
                  std::int64_t{a.is_root_identity ? 1 : 0}, a.last_connected_at, a.notes, checks,
                  a.created_at, a.updated_at);
    return stmt.run();
}

Status save_account(Connection& conn, const AwsAccount& a) {
    std::string method = auth_method_json(a.auth_method);
    std::string checks = json::write(json::to_json(a.permission_checks));
    // The fresh time reaches only the row; the record passed in keeps its old updated_at, so a
    // caller wanting the stored value must read the row again.
    std::string now = clock::now_z();
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_update_sql));
    stmt.bind_all(a.id, a.workspace_id, a.display_name, a.account_id, a.alias, method, a.region,
                  account_status_word(a.status), a.status_message, a.caller_arn,
                  std::int64_t{a.is_root_identity ? 1 : 0}, a.last_connected_at, a.notes, checks,
                  now);
    ORVANE_TRY(stmt.run());
    // Zero rows changed by the UPDATE means that no row had this id.
    if (conn.changes() == 0)
        return AppError::not_found(std::string(k_not_found));
    return {};
}

Status delete_account(Connection& conn, std::string_view id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("DELETE FROM aws_accounts WHERE id = ?1"));
    stmt.bind(1, id);
    ORVANE_TRY(stmt.run());
    // Deleting an id that is not present is reported as not_found rather than as success.
    if (conn.changes() == 0)
        return AppError::not_found(std::string(k_not_found));
    return {};
}

}  // namespace orvane::store
