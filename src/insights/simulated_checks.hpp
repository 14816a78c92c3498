#pragma once
// The simulated half of a credential's verification: which simulations a policy request asks
// for, the SimulatePrincipalPolicy request of one of them, its results turned into checks with
// the reason of each denial, and the bucket-policy read that precedes a bucket's simulations.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aws/iam.hpp"
#include "aws/s3.hpp"
#include "base/error.hpp"
#include "insights/lint_report.hpp"
#include "store/credential_records.hpp"

namespace orvane::insights {

inline constexpr std::string_view kS3ArnPrefix = "arn:aws:s3:::";

// One requested simulation: the actions of one level on one resource, for one prefix.
struct PlannedSimulation {
    std::vector<std::string> actions;
    std::string resource;
    std::optional<std::string> prefix;
};

// The simulations of one bucket scope, in the order they are sent: per prefix (or once without
// one), the bucket-level actions on the bucket, then the object-level actions on the objects.
// Actions outside the S3 catalogue take part in none; a level without actions is still listed
// and sends nothing.
std::vector<PlannedSimulation> plan_scope_simulations(const store::BucketScope& scope,
                                                      const std::vector<std::string>& actions);

aws::iam::SimulatePrincipalPolicyRequest simulation_request(
    const store::CredentialRecord& credential, const PlannedSimulation& simulation,
    const std::optional<std::string>& bucket_policy);

// A detail block of an evaluation result: absent, or whether it allowed the action.
enum class DecisionDetail { Absent, Allowed, NotAllowed };
std::string explain_denial(DecisionDetail organizations, DecisionDetail permissions_boundary,
                           std::string_view decision);

// One check per evaluation result, or per resource-specific result where a result has them.
void append_simulated_checks(const std::vector<aws::iam::EvaluationResult>& results,
                             std::vector<LintCheck>& checks);

// Sends the planned simulation (nothing when it has no actions) and appends its checks. A
// credential without a recorded user ARN, or a failed request, fails the whole verification.
Status simulate_checks(aws::iam::IamClient& iam, const store::CredentialRecord& credential,
                       const PlannedSimulation& simulation,
                       const std::optional<std::string>& bucket_policy,
                       std::vector<LintCheck>& checks);

// The bucket's policy text, or none: a bucket without a policy says nothing, any other failure
// adds a note and the simulations run without the policy.
std::optional<std::string> read_bucket_policy(aws::S3Client& s3, const std::string& bucket,
                                              std::vector<std::string>& notes);

}  // namespace orvane::insights
