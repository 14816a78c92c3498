#pragma once
// The one strength rule for passwords that protect key material (evaluate_password_strength)
// and its verdict, PasswordStrength.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.hpp"

namespace orvane::vault {

struct PasswordStrength {
    std::uint8_t score = 0;  // 0 to 4
    std::string label;
    std::vector<std::string> feedback;  // in rule order, each text at most once
    bool acceptable = false;

    bool operator==(const PasswordStrength&) const = default;
};

constexpr auto describe(const PasswordStrength*) {
    using P = PasswordStrength;
    return json::record<P>("PasswordStrength", json::field("score", &P::score),
                           json::field("label", &P::label), json::field("feedback", &P::feedback),
                           json::field("acceptable", &P::acceptable));
}

// Scores length (in Unicode scalar values) and character variety, penalises common words and
// near-constant passwords. Pure; keeps no copy of the password.
PasswordStrength evaluate_password_strength(std::string_view password);

// The texts with which callers refuse a password that is not acceptable.
inline constexpr std::string_view kWeakMasterPassword =
    "Choose a stronger master password (at least 12 characters).";
inline constexpr std::string_view kWeakBackupPassword =
    "Choose a stronger backup password (at least 12 characters).";

}  // namespace orvane::vault
