#include "insights/lint_report.hpp"

namespace orvane::insights {

std::string_view check_outcome_word(CheckOutcome outcome) {
    switch (outcome) {
        case CheckOutcome::Pass:
            return "pass";
        case CheckOutcome::Fail:
            return "fail";
        case CheckOutcome::Warn:
            return "warn";
        case CheckOutcome::Skipped:
            break;
    }
    return "skipped";
}

void count_outcomes(LintReport& report) {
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

json::Value write_lint_check(const LintCheck& check) {
    return json::Value::object({{"name", check.name},
                                {"kind", check.kind},
                                {"action", check.action},
                                {"resource", check.resource},
                                {"outcome", check_outcome_word(check.outcome)},
                                {"detail", check.detail}});
}

json::Value write_lint_report(const LintReport& report) {
    json::Value checks = json::Value::array();
    for (const auto& check : report.checks) checks.push_back(write_lint_check(check));
    json::Value notes = json::Value::array();
    for (const auto& note : report.notes) notes.push_back(note);
    return json::Value::object({{"credentialId", report.credential_id},
                                {"checkedAt", report.checked_at},
                                {"checks", std::move(checks)},
                                {"passed", report.passed},
                                {"failed", report.failed},
                                {"warnings", report.warnings},
                                {"skipped", report.skipped},
                                {"notes", std::move(notes)}});
}

}  // namespace orvane::insights
