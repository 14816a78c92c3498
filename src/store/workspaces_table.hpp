#pragma once
// The rows of table workspaces: list, count, get, insert, update and delete of Workspace.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/db.hpp"
#include "store/workspace_record.hpp"

namespace orvane::store {

Result<Workspace> workspace_from_row(const Row& row);

// Ordered by name with ASCII letter case ignored.
Result<std::vector<Workspace>> list_workspaces(Connection& conn);
Result<std::int64_t> count_workspaces(Connection& conn);
// not_found "Workspace not found" when no row has the id.
Result<Workspace> get_workspace(Connection& conn, std::string_view id);
// A new id and the current time; a name already in use is validation
// "A workspace with that name already exists.".
Result<Workspace> insert_workspace(Connection& conn, const WorkspaceFields& fields);
// Inserts a workspace as it is, id and times included (restoring a backup).
Status insert_workspace_row(Connection& conn, const Workspace& workspace);
// Rewrites name, description and colour and stamps updated_at; returns the changed-row count.
Result<std::int64_t> update_workspace(Connection& conn, std::string_view id,
                                      const WorkspaceFields& fields, std::string_view updated_at);
// The foreign keys remove the workspace's accounts and credentials in the same statement.
Status delete_workspace(Connection& conn, std::string_view id);

}  // namespace orvane::store
