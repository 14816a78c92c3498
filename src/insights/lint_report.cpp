/*
 * Turns a check outcome into its word by indexing kCheckOutcomeWords with the enumerator's value,
 * and recomputes a report's four outcome counts from its checks.
 */
#include "insights/lint_report.hpp"

namespace orvane::insights {

std::string_view check_outcome_word(CheckOutcome outcome) {
    return kCheckOutcomeWords[static_cast<std::size_t>(outcome)];
}

void count_outcomes(LintReport& report) {
    // The counts are reset first, so calling this again after the checks change gives fresh totals
    // instead of adding to old ones.
    report.passed = report.failed = report.warnings = report.skipped = 0;
    for (const auto& check : report.checks) {
        switch (check.outcome) {
            case CheckOutcome::Pass:
                ++report.passed;
                break;
            case CheckOutcome::Fail:
                ++report.failed;
                break;
            case CheckOutcome::Warn:
                ++report.warnings;
                break;
            case CheckOutcome::Skipped:
                ++report.skipped;
                break;
        }
    }
}

}  // namespace orvane::insights
