#pragma once
// Checks that a fixture meant to set every member of a record really does, through its JSON
// form: a record that gains a member later then fails the tests built on the fixture until the
// fixture sets that member too, so a round trip cannot pass by comparing two defaults.

#include <string>
#include <vector>

#include "base/json.hpp"

namespace orvane::testing {

// The members of `written` (a fixture's JSON form), at any depth, that still hold a default,
// named by path ("keys[0].note"). A member holds a default when it is null, an empty text,
// false, zero or an empty list or object, or when it equals the same member of `defaults`, the
// form of a default-made value (null when there is none to compare with). The elements of a
// list are compared with the first element of the same list in `defaults`.
std::vector<std::string> members_left_default(const json::Value& written,
                                              const json::Value& defaults = json::Value());

}  // namespace orvane::testing
