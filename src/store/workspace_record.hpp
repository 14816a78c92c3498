#pragma once
// Workspace and WorkspaceInput: the named groups that own accounts and credentials, their JSON
// descriptions, and the rules a WorkspaceInput passes before it is stored.

#include <optional>
#include <string>

#include "base/error.hpp"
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
constexpr auto describe(const Workspace*) {
    using W = Workspace;
    return json::record<W>(
        "Workspace", json::field("id", &W::id), json::field("name", &W::name),
        json::field("description", &W::description), json::field("color", &W::color),
        json::field("createdAt", &W::created_at), json::field("updatedAt", &W::updated_at));
}

// What the interface sends to create or change a workspace.
struct WorkspaceInput {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> color;
};
constexpr auto describe(const WorkspaceInput*) {
    return json::record<WorkspaceInput>("WorkspaceInput",
                                        json::field("name", &WorkspaceInput::name),
                                        json::field("description", &WorkspaceInput::description),
                                        json::field("color", &WorkspaceInput::color));
}

// The input after the rules: trimmed name, blank description absent, colour as received.
struct WorkspaceFields {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> color;
};

// Fails with validation "Workspace name must be 1-64 characters." on a bad name.
Result<WorkspaceFields> apply_workspace_rules(const WorkspaceInput& input);

}  // namespace orvane::store
