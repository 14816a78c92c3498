/*
 * Describes a credential verification report and its checks, with each type's JSON field names
 * given once through describe(). A check carries its outcome, and the report carries counts per
 * outcome, which count_outcomes derives from the checks. A check's kind says whether it was
 * simulated or sent live.
 */
#pragma once
// LintReport, LintCheck and CheckOutcome: what a credential's verification found, with the
// outcome counts, each described once for its JSON form.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_record.hpp"

namespace orvane::insights {

// The declaration order must match kCheckOutcomeWords, because check_outcome_word indexes that
// table by the enumerator's value.
enum class CheckOutcome { Pass, Fail, Warn, Skipped };
inline constexpr std::array<std::string_view, 4> kCheckOutcomeWords = {"pass", "fail", "warn",
                                                                       "skipped"};
constexpr auto describe(const CheckOutcome*) {
    return json::enumeration<CheckOutcome>("CheckOutcome", kCheckOutcomeWords);
}
std::string_view check_outcome_word(CheckOutcome outcome);

inline constexpr std::string_view kSimulatedKind = "simulated";
inline constexpr std::string_view kLiveKind = "live";

struct LintCheck {
    std::string name;
    std::string kind;  // kSimulatedKind or kLiveKind
    std::optional<std::string> action;
    std::optional<std::string> resource;
    // A check whose outcome is never set counts as skipped.
    CheckOutcome outcome = CheckOutcome::Skipped;
    std::string detail;

    // Member-wise equality over all six fields, outcome included.
    bool operator==(const LintCheck&) const = default;
};
constexpr auto describe(const LintCheck*) {
    using C = LintCheck;
    return json::record<C>("LintCheck", json::field("name", &C::name),
                           json::field("kind", &C::kind), json::field("action", &C::action),
                           json::field("resource", &C::resource),
                           json::field("outcome", &C::outcome), json::field("detail", &C::detail));
}

struct LintReport {
    std::string credential_id;
    std::string checked_at;
    std::vector<LintCheck> checks;
    // These four counts are derived data; count_outcomes sets them from checks, so they are stale
    // if checks change afterwards.
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t warnings = 0;
    std::size_t skipped = 0;
    std::vector<std::string> notes;
};
constexpr auto describe(const LintReport*) {
    using R = LintReport;
    // The JSON names are camelCase, while the C++ members are snake_case.
    return json::record<R>("LintReport", json::field("credentialId", &R::credential_id),
                           json::field("checkedAt", &R::checked_at),
                           json::field("checks", &R::checks), json::field("passed", &R::passed),
                           json::field("failed", &R::failed), json::field("warnings", &R::warnings),
                           json::field("skipped", &R::skipped), json::field("notes", &R::notes));
}

// Sets the four counts from the checks.
void count_outcomes(LintReport& report);

}  // namespace orvane::insights
