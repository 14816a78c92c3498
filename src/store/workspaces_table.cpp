#include "store/workspaces_table.hpp"

#include <sqlite3.h>

#include "base/clock.hpp"
#include "base/random.hpp"

namespace orvane::store {

namespace {

constexpr std::string_view k_not_found = "Workspace not found";

}  // namespace

Result<Workspace> workspace_from_row(const Row& row) {
    Workspace w;
    ORVANE_TRY_ASSIGN(w.id, row.text("id"));
    ORVANE_TRY_ASSIGN(w.name, row.text("name"));
    ORVANE_TRY_ASSIGN(w.description, row.optional_text("description"));
    ORVANE_TRY_ASSIGN(w.color, row.optional_text("color"));
    ORVANE_TRY_ASSIGN(w.created_at, row.text("created_at"));
    ORVANE_TRY_ASSIGN(w.updated_at, row.text("updated_at"));
    return w;
}

Result<std::vector<Workspace>> list_workspaces(Connection& conn) {
    ORVANE_TRY_ASSIGN(Statement stmt,
                      conn.prepare("SELECT * FROM workspaces ORDER BY name COLLATE NOCASE"));
    std::vector<Workspace> workspaces;
    while (true) {
        ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row)
            break;
        ORVANE_TRY_ASSIGN(Workspace workspace, workspace_from_row(stmt.row()));
        workspaces.push_back(std::move(workspace));
    }
    return workspaces;
}

Result<std::int64_t> count_workspaces(Connection& conn) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("SELECT COUNT(*) AS n FROM workspaces"));
    ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row)
        return std::int64_t{0};
    return stmt.row().integer("n");
}

Result<Workspace> get_workspace(Connection& conn, std::string_view id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("SELECT * FROM workspaces WHERE id = ?1"));
    stmt.bind(1, id);
    ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
    if (!has_row)
        return AppError::not_found(std::string(k_not_found));
    return workspace_from_row(stmt.row());
}

Result<Workspace> insert_workspace(Connection& conn, const WorkspaceFields& fields) {
    Workspace w;
    ORVANE_TRY_ASSIGN(w.id, random::uuid_v4());
    w.name = fields.name;
    w.description = fields.description;
    w.color = fields.color;
    w.created_at = clock::now_z();
    w.updated_at = w.created_at;

    if (auto status = insert_workspace_row(conn, w); !status) {
        // The only constraint a new row can break in practice is the unique name.
        if ((sqlite3_extended_errcode(conn.handle()) & 0xff) == SQLITE_CONSTRAINT)
            return AppError::validation("A workspace with that name already exists.");
        return std::move(status).error();
    }
    return w;
}

Status insert_workspace_row(Connection& conn, const Workspace& w) {
    ORVANE_TRY_ASSIGN(Statement stmt,
                      conn.prepare("INSERT INTO workspaces (id, name, description, color, "
                                   "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    stmt.bind_all(w.id, w.name, w.description, w.color, w.created_at, w.updated_at);
    return stmt.run();
}

Result<std::int64_t> update_workspace(Connection& conn, std::string_view id,
                                      const WorkspaceFields& fields, std::string_view updated_at) {
    ORVANE_TRY_ASSIGN(Statement stmt,
                      conn.prepare("UPDATE workspaces SET name = ?2, description = ?3, "
                                   "color = ?4, updated_at = ?5 WHERE id = ?1"));
    stmt.bind_all(id, fields.name, fields.description, fields.color, updated_at);
    ORVANE_TRY(stmt.run());
    return conn.changes();
}

Status delete_workspace(Connection& conn, std::string_view id) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("DELETE FROM workspaces WHERE id = ?1"));
    stmt.bind(1, id);
    ORVANE_TRY(stmt.run());
    if (conn.changes() == 0)
        return AppError::not_found(std::string(k_not_found));
    return {};
}

}  // namespace orvane::store
