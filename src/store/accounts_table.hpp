#pragma once
// The rows of table aws_accounts: list, get, insert, save and delete of AwsAccount.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/account_records.hpp"
#include "store/db.hpp"

namespace orvane::store {

// The compact JSON text of the auth_method column.
std::string auth_method_json(const AuthMethod& method);

Result<AwsAccount> account_from_row(const Row& row);

Result<std::vector<AwsAccount>> list_accounts(Connection& conn);
Result<AwsAccount> get_account(Connection& conn, std::string_view id);
// A new account: trimmed display name, blank notes absent, status disconnected, no checks.
Result<AwsAccount> insert_account(Connection& conn, std::string_view workspace_id,
                                  std::string_view display_name, std::string_view region,
                                  const std::optional<std::string>& notes,
                                  const AuthMethod& auth_method);
// Inserts an account as it is, id and times included, but disconnected and without a status
// message whatever the record says (restoring a backup: no session survives it).
Status insert_restored_account(Connection& conn, const AwsAccount& account);
// Writes every member but created_at and stamps updated_at; the record itself is not changed.
Status save_account(Connection& conn, const AwsAccount& account);
Status delete_account(Connection& conn, std::string_view id);

}  // namespace orvane::store
