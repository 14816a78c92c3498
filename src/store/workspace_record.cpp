#include "store/workspace_record.hpp"

#include "base/text.hpp"

namespace orvane::store {

namespace {

constexpr std::size_t k_max_name_length = 64;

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

}  // namespace orvane::store
