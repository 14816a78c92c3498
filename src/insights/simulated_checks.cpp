/*
 * Turns a credential's S3 policy request into IAM SimulatePrincipalPolicy calls, and their answers
 * into lint checks. plan_scope_simulations splits the requested actions by S3 level and pairs each
 * level with a resource ARN for each prefix. simulation_request builds one call from a planned
 * simulation, the credential's user ARN and policy config, and the bucket policy that
 * read_bucket_policy may supply. simulate_checks sends the call, and append_simulated_checks turns
 * each evaluation result into a Pass or Fail check; a Fail takes its reason from explain_denial.
 */
#include "insights/simulated_checks.hpp"

#include "aws/aws_errors.hpp"
#include "credentials/s3_actions.hpp"

namespace orvane::insights {

namespace {

constexpr std::string_view kAllowed = "allowed";
constexpr std::string_view kExplicitDeny = "explicitDeny";

// An absent detail block maps to Absent, and a present one to whether it allowed the action;
// explain_denial reacts only to NotAllowed.
DecisionDetail detail_of(const std::optional<bool>& allowed) {
    if (!allowed)
        return DecisionDetail::Absent;
    return *allowed ? DecisionDetail::Allowed : DecisionDetail::NotAllowed;
}

LintCheck simulated_check(const aws::iam::EvaluationResult& result,
                          const std::optional<std::string>& resource, std::string_view decision) {
    LintCheck check;
    check.name = result.eval_action_name + " on " + resource.value_or("*");
    check.kind = std::string(kSimulatedKind);
    check.action = result.eval_action_name;
    check.resource = resource;
    if (decision == kAllowed) {
        check.outcome = CheckOutcome::Pass;
        check.detail = "Allowed by the IAM simulator.";
        return check;
    }
    check.outcome = CheckOutcome::Fail;
    // The organizations and permissions-boundary blocks are looked at before the decision word, so
    // a Service Control Policy denial is reported even when the decision is explicitDeny.
    check.detail =
        "Denied: " + explain_denial(detail_of(result.allowed_by_organizations),
                                    detail_of(result.allowed_by_permissions_boundary), decision);
    return check;
}

}  // namespace

std::vector<PlannedSimulation> plan_scope_simulations(const store::BucketScope& scope,
                                                      const std::vector<std::string>& actions) {
    std::vector<std::string> bucket_level;
    std::vector<std::string> object_level;
    // Actions not found in the S3 catalogue are dropped here, so neither level ever sends them.
    for (const auto& action : actions) {
        const credentials::S3ActionInfo* info = credentials::find_s3_action(action);
        if (!info)
            continue;
        (info->level == credentials::S3ActionLevel::Bucket ? bucket_level : object_level)
            .push_back(action);
    }
    // Bucket "logs" gives "arn:aws:s3:::logs"; bucket-level actions are simulated on this ARN for
    // every prefix.
    const std::string bucket_arn = std::string(kS3ArnPrefix) + scope.name;
    std::vector<std::optional<std::string>> prefixes(scope.prefixes.begin(), scope.prefixes.end());
    // With no prefixes, one empty prefix is added so the bucket still gets one pair of
    // simulations, sent without an s3:prefix context entry.
    if (prefixes.empty())
        prefixes.emplace_back();
    std::vector<PlannedSimulation> plan;
    for (const auto& prefix : prefixes) {
        plan.push_back({bucket_level, bucket_arn, prefix});
        plan.push_back({object_level, bucket_arn + "/" + prefix.value_or("") + "*", prefix});
    }
    return plan;
}

aws::iam::SimulatePrincipalPolicyRequest simulation_request(
    const store::CredentialRecord& credential, const PlannedSimulation& simulation,
    const std::optional<std::string>& bucket_policy) {
    aws::iam::SimulatePrincipalPolicyRequest request;
    // An unrecorded ARN becomes empty text here; simulate_checks refuses that case before it
    // builds a request.
    request.policy_source_arn = credential.user_arn.value_or("");
    request.action_names = simulation.actions;
    request.resource_arns = {simulation.resource};
    if (bucket_policy) {
        request.resource_policy = bucket_policy;
        // Alongside a bucket policy, the resource owner is given as the root of the credential's
        // own account.
        request.resource_owner = "arn:aws:iam::" + credential.aws_account_id + ":root";
    }
    const store::PolicyConfig& config = credential.policy_config;
    if (simulation.prefix)
        request.context_entries.push_back({"s3:prefix", {*simulation.prefix + "probe"}, "string"});
    if (config.require_tls)
        request.context_entries.push_back({"aws:SecureTransport", {"true"}, "boolean"});
    if (!config.source_ips.empty()) {
        const std::string& first = config.source_ips.front();
        request.context_entries.push_back(
            {"aws:SourceIp", {first.substr(0, first.find('/'))}, "ip"});
    }
    return request;
}

std::string explain_denial(DecisionDetail organizations, DecisionDetail permissions_boundary,
                           std::string_view decision) {
    std::vector<std::string_view> reasons;
    if (organizations == DecisionDetail::NotAllowed)
        reasons.push_back("denied by a Service Control Policy");
    if (permissions_boundary == DecisionDetail::NotAllowed)
        reasons.push_back("not allowed by the permissions boundary");
    // The decision word picks the reason only when neither detail block denied. Two reasons are
    // joined with "; ".
    if (reasons.empty())
        reasons.push_back(decision == kExplicitDeny
                              ? "an explicit Deny statement matched"
                              : "no statement allows it (check the policy document and any "
                                "bucket policy)");
    std::string joined;
    for (const auto reason : reasons) {
        if (!joined.empty())
            joined += "; ";
        joined += reason;
    }
    return joined;
}

void append_simulated_checks(const std::vector<aws::iam::EvaluationResult>& results,
                             std::vector<LintCheck>& checks) {
    for (const auto& result : results) {
        // A non-empty list of resource-specific results replaces the top-level decision; an empty
        // or absent list falls back to the top-level resource and decision.
        if (result.resource_specific_results && !result.resource_specific_results->empty()) {
            for (const auto& specific : *result.resource_specific_results)
                checks.push_back(simulated_check(result, specific.eval_resource_name,
                                                 specific.eval_resource_decision));
            continue;
        }
        checks.push_back(simulated_check(result, result.eval_resource_name, result.eval_decision));
    }
}

Status simulate_checks(aws::iam::IamClient& iam, const store::CredentialRecord& credential,
                       const PlannedSimulation& simulation,
                       const std::optional<std::string>& bucket_policy,
                       std::vector<LintCheck>& checks) {
    // A level with no actions, or a plan with no resource, sends nothing and succeeds.
    if (simulation.actions.empty() || simulation.resource.empty())
        return {};
    if (!credential.user_arn || credential.user_arn->empty())
        return AppError::validation(
            "The IAM user ARN is not recorded; refresh the credential first.");
    auto answer =
        iam.simulate_principal_policy(simulation_request(credential, simulation, bucket_policy));
    // A failed call returns the mapped error and adds no checks; checks appended by earlier calls
    // stay in the vector.
    if (!answer.ok())
        return aws::map_aws_failure("Simulating the credential's permissions",
                                    std::move(answer).error());
    append_simulated_checks(answer->evaluation_results, checks);
    return {};
}

std::optional<std::string> read_bucket_policy(aws::S3Client& s3, const std::string& bucket,
                                              std::vector<std::string>& notes) {
    auto answer = s3.get_bucket_policy(bucket);
    if (answer.ok())
        return std::move(answer).value();
    const AppError error = aws::map_aws_failure("Reading bucket policy", std::move(answer).error());
    // A missing policy comes back as an Aws error whose text is the code NoSuchBucketPolicy, and
    // that case stays silent. Every other failure adds a note naming the bucket, and both cases
    // return no policy.
    if (error.kind() == ErrorKind::Aws && error.text() == "NoSuchBucketPolicy")
        return std::nullopt;
    notes.push_back("Bucket policy of " + bucket + " could not be read (" +
                    app_error_display(error) + "); the simulation ran without it.");
    return std::nullopt;
}

}  // namespace orvane::insights
