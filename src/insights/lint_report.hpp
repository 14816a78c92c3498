#pragma once
// LintReport, LintCheck and CheckOutcome: what a credential's verification found, with the
// outcome counts and the report's JSON form.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvane::insights {

enum class CheckOutcome { Pass, Fail, Warn, Skipped };
std::string_view check_outcome_word(CheckOutcome outcome);

inline constexpr std::string_view kSimulatedKind = "simulated";
inline constexpr std::string_view kLiveKind = "live";

struct LintCheck {
    std::string name;
    std::string kind;  // kSimulatedKind or kLiveKind
    std::optional<std::string> action;
    std::optional<std::string> resource;
    CheckOutcome outcome = CheckOutcome::Skipped;
    std::string detail;

    bool operator==(const LintCheck&) const = default;
};

struct LintReport {
    std::string credential_id;
    std::string checked_at;
    std::vector<LintCheck> checks;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t warnings = 0;
    std::size_t skipped = 0;
    std::vector<std::string> notes;
};

// Sets the four counts from the checks.
void count_outcomes(LintReport& report);

json::Value write_lint_check(const LintCheck& check);
json::Value write_lint_report(const LintReport& report);

}  // namespace orvane::insights
