#pragma once
// credential_lint: what a credential's IAM user and stored key can really do in the buckets its
// policy asks for, from IAM's policy simulator and from live read-only S3 requests signed with
// the key; and run_lint, the verification behind it.

#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "aws/session.hpp"
#include "base/error.hpp"
#include "insights/lint_report.hpp"
#include "insights/live_checks.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::insights {

inline constexpr std::string_view kLintFirstNote =
    "Simulated checks use iam:SimulatePrincipalPolicy for the IAM user, including SCPs, "
    "permission boundaries and the bucket policy when it could be read. Live checks sign "
    "read-only requests with the stored key; nothing is written or deleted.";
inline constexpr std::string_view kNoLiveKeyNote =
    "No active key with a locally stored secret, so live checks were skipped.";
inline constexpr std::string_view kInvalidKeyNote =
    "InvalidAccessKeyId on a key created moments ago usually means IAM has not propagated yet; "
    "try again in a minute.";

// The simulated checks scope by scope, then the live ones when there is a live key. A failed
// simulation fails the whole run; nothing of it is kept.
Result<LintReport> run_lint(const aws::AccountSession& session, const std::string& account_region,
                            const store::CredentialRecord& credential,
                            const std::optional<LiveKey>& live_key, const CachedRegions& regions);

// The command body: guards, the live key, run_lint, and "credential.verified" on success.
Result<LintReport> verify_credential(app::AppState& state, std::string_view credential_id);

void register_lint_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::insights
