#pragma once
// boundaries_list: the account's customer-managed policies, offered as permission boundaries
// for a new credential's IAM user.

#include "base/error.hpp"
#include "base/json.hpp"

namespace orvane::iam {
class IamApi;
}  // namespace orvane::iam

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

// Every customer-managed policy of the account behind `iam`, over every page, as JSON.
Result<json::Value> list_boundaries(iam::IamApi& iam);

void register_boundaries_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
