#pragma once
// Workspace and WorkspaceInput: the named groups that own accounts and credentials, their JSON
// forms, and the rules a WorkspaceInput passes before it is stored.

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"

namespace orvane::store {

struct Workspace {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> color;
    std::string created_at;
    std::string updated_at;

    bool operator==(const Workspace&) const = default;
};

// What the interface sends to create or change a workspace.
struct WorkspaceInput {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> color;
};

// The input after the rules: trimmed name, blank description absent, colour as received.
struct WorkspaceFields {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> color;
};

// Fails with validation "Workspace name must be 1-64 characters." on a bad name.
Result<WorkspaceFields> apply_workspace_rules(const WorkspaceInput& input);

json::Value serialize_workspace(const Workspace& workspace);
json::Value serialize_workspaces(const std::vector<Workspace>& workspaces);

std::optional<json::Error> read(const json::Value& v, Workspace& out);
inline constexpr std::string_view kWorkspaceInputFields[] = {"name", "description", "color"};
inline constexpr json::RecordShape kWorkspaceInputShape{"WorkspaceInput", kWorkspaceInputFields};
constexpr auto describe(const WorkspaceInput*) {
    return json::record<WorkspaceInput>("WorkspaceInput",
                                        json::field("name", &WorkspaceInput::name),
                                        json::field("description", &WorkspaceInput::description),
                                        json::field("color", &WorkspaceInput::color));
}
std::optional<json::Error> read(const json::Value& v, WorkspaceInput& out);
inline std::optional<json::Error> deserialize_workspace_input(const json::Value& v,
                                                              WorkspaceInput& out) {
    return read(v, out);
}
std::optional<json::Error> read_workspace_list(const json::Value& v, std::vector<Workspace>& out);

}  // namespace orvane::store
