#pragma once
// The canonical policy hash: a SHA-256 fingerprint of a policy document that ignores layout,
// member order, and the order and repetition of action, resource and principal lists.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"

namespace orvane::credentials {

// 64 lower-case hex digits, or a validation error when the text is not one JSON value.
Result<std::string> policy_hash(std::string_view document);

// The canonical value: members sorted by name (a repeated name keeps its last value), and the
// direct array values of Action, NotAction, Resource, NotResource, Principal and NotPrincipal
// treated as sets. Every other array keeps its order.
json::Value normalize_policy_value(const json::Value& value);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace orvane::credentials
