#pragma once
// The workspace commands: workspaces_list, workspace_create, workspace_update and
// workspace_delete (which removes the workspace's accounts, credentials and their secrets).

#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/workspace_record.hpp"

namespace orvane::app {

struct AppState;
class Dispatcher;

Result<std::vector<store::Workspace>> workspaces_list(AppState& state);
Result<store::Workspace> workspace_create(AppState& state, const store::WorkspaceInput& input);
Result<store::Workspace> workspace_update(AppState& state, std::string_view id,
                                          const store::WorkspaceInput& input);
Status workspace_delete(AppState& state, std::string_view id);

void register_workspace_commands(Dispatcher& dispatcher);

}  // namespace orvane::app
