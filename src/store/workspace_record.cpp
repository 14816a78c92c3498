#include "store/workspace_record.hpp"

#include "base/text.hpp"

namespace orvane::store {

namespace {

constexpr std::size_t k_max_name_length = 64;

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

}  // namespace

Result<WorkspaceFields> apply_workspace_rules(const WorkspaceInput& input) {
    std::string_view name = text::trim(input.name);
    std::size_t length = text::code_point_count(name);
    if (length < 1 || length > k_max_name_length)
        return AppError::validation("Workspace name must be 1-64 characters.");
    WorkspaceFields fields;
    fields.name = std::string(name);
    if (input.description && !text::is_blank(*input.description))
        fields.description = input.description;
    fields.color = input.color;
    return fields;
}

json::Value serialize_workspace(const Workspace& w) {
    json::Value out = json::Value::object();
    out.add("id", w.id);
    out.add("name", w.name);
    out.add("description", optional_text(w.description));
    out.add("color", optional_text(w.color));
    out.add("createdAt", w.created_at);
    out.add("updatedAt", w.updated_at);
    return out;
}

json::Value serialize_workspaces(const std::vector<Workspace>& workspaces) {
    json::Value out = json::Value::array();
    out.items().reserve(workspaces.size());
    for (const auto& workspace : workspaces) out.push_back(serialize_workspace(workspace));
    return out;
}

std::optional<json::Error> read(const json::Value& v, Workspace& out) {
    Workspace w;
    json::StructReader r(v, "Workspace",
                         {"id", "name", "description", "color", "createdAt", "updatedAt"});
    r.required("id", w.id);
    r.required("name", w.name);
    r.optional("description", w.description);
    r.optional("color", w.color);
    r.required("createdAt", w.created_at);
    r.required("updatedAt", w.updated_at);
    if (auto e = r.finish())
        return e;
    out = std::move(w);
    return std::nullopt;
}

std::optional<json::Error> read(const json::Value& v, WorkspaceInput& out) {
    WorkspaceInput input;
    json::StructReader r(v, kWorkspaceInputShape);
    r.required("name", input.name);
    r.optional("description", input.description);
    r.optional("color", input.color);
    if (auto e = r.finish())
        return e;
    out = std::move(input);
    return std::nullopt;
}

std::optional<json::Error> read_workspace_list(const json::Value& v, std::vector<Workspace>& out) {
    return json::read(v, out);
}

}  // namespace orvane::store
