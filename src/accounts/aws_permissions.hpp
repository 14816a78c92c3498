#pragma once
// The AWS actions the program calls as a connected account, in two views: feature by feature,
// as AWS_PERMISSIONS.md lists them and its policy grants them, and the eight rows the
// permission check shows (`permission_requirements`). A test holds the document to this list.

#include <span>
#include <string_view>
#include <vector>

namespace orvane::accounts {

struct PermissionRow {
    std::string_view feature;
    std::vector<std::string_view> actions;
};

// The rows of the permission check, in the order the interface shows them.
std::span<const PermissionRow> permission_check_rows();

// Every action each feature calls with the account's own identity. Calls signed by a generated
// credential's key (the key test, the live access checks) need nothing from the account.
std::span<const PermissionRow> feature_permissions();

}  // namespace orvane::accounts
