#pragma once
// validate_credential_name: the one check of a credential's name, for provisioning and for the
// metadata edit.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvane::credentials {

// The name trimmed of surrounding white space, once it is 2 to 48 characters of ASCII letters,
// digits, "-", "_" and "."; otherwise a validation error (the length is checked first).
Result<std::string> validate_credential_name(std::string_view name);

}  // namespace orvane::credentials
