#include "credentials/credential_name.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace orvane::credentials {

Result<std::string> validate_credential_name(std::string_view name) {
    const std::string_view trimmed = text::trim(name);
    // Counted in characters, not bytes: a two-letter name in another script is still too
    // short or long by its characters, and is then refused by the character rule.
    const std::size_t length =
        text::is_valid_utf8(trimmed) ? text::code_point_count(trimmed) : trimmed.size();
    if (length < 2 || length > 48)
        return validation_error("Credential name must be between 2 and 48 characters.");
    const bool allowed = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.';
    });
    if (!allowed)
        return validation_error(
            "Credential name may only contain letters, digits, hyphens, underscores and dots.");
    return std::string(trimmed);
}

}  // namespace orvane::credentials
