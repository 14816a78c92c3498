/*
 * Tests how an S3 scope and action list become planned IAM simulations, how each planned
 * simulation becomes a SimulatePrincipalPolicy request with its context entries, how denial
 * details become a readable reason, and how evaluation results become lint checks. The describe
 * and context_of helpers flatten plans and requests into text, so each expectation is a single
 * string compare. The last test runs simulate_checks against a client that cannot reach any
 * endpoint. It shows that an empty action list sends nothing and that a credential without a user
 * ARN is refused before any request is made.
 */
#include "insights/simulated_checks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::insights {
namespace {

using aws::iam::EvaluationResult;

// Renders each simulation as its resource, its prefix or "-" when there is none, then its actions,
// one simulation per line.
std::string describe(const std::vector<PlannedSimulation>& plan) {
    std::string out;
    for (const auto& s : plan) {
        out += s.resource + " [" + s.prefix.value_or("-") + "]";
        for (const auto& a : s.actions) out += " " + a;
        out += "\n";
    }
    return out;
}

// Actions split by level: ListBucket and GetBucketLocation go against the bucket ARN, GetObject
// and PutObject go against the prefix's object ARN, and s3:Nope appears nowhere. Each prefix gets
// its own bucket and object pair, in the order the prefixes are given.
TEST(PlanScopeSimulations, BucketThenObjectLevelPerPrefix) {
    const std::vector<std::string> actions = {"s3:GetObject", "s3:ListBucket", "s3:Nope",
                                              "s3:PutObject", "s3:GetBucketLocation"};
    EXPECT_EQ(describe(plan_scope_simulations({"media", {"logs/", "tmp/"}}, actions)),
              "arn:aws:s3:::media [logs/] s3:ListBucket s3:GetBucketLocation\n"
              "arn:aws:s3:::media/logs/* [logs/] s3:GetObject s3:PutObject\n"
              "arn:aws:s3:::media [tmp/] s3:ListBucket s3:GetBucketLocation\n"
              "arn:aws:s3:::media/tmp/* [tmp/] s3:GetObject s3:PutObject\n");
    EXPECT_EQ(describe(plan_scope_simulations({"media", {}}, {"s3:GetObject"})),
              "arn:aws:s3:::media [-]\n"
              "arn:aws:s3:::media/* [-] s3:GetObject\n");
}

// Joins each context entry as key=values:type; so that order, values and types are all checked
// together.
std::string context_of(const aws::iam::SimulatePrincipalPolicyRequest& request) {
    std::string out;
    for (const auto& entry : request.context_entries) {
        out += entry.key_name + "=";
        for (const auto& value : entry.values) out += value;
        out += ":" + entry.key_type + ";";
    }
    return out;
}

TEST(SimulationRequest, ContextEntriesInOrderAndTheBucketPolicyWithItsOwner) {
    store::CredentialRecord credential;
    credential.user_arn = "arn:aws:iam::123456789012:user/orvane/u";
    credential.aws_account_id = "123456789012";
    credential.policy_config.require_tls = true;
    credential.policy_config.source_ips = {"203.0.113.0/24", "198.51.100.7/32"};
    // The fields here are actions, then resource, then prefix.
    const PlannedSimulation prefixed{{"s3:ListBucket"}, "arn:aws:s3:::media", "logs/"};

    // Passing a bucket policy also sets the resource owner, the root ARN built from the
    // credential's account id.
    auto request = simulation_request(credential, prefixed, std::string("{\"policy\":1}"));
    EXPECT_EQ(request.policy_source_arn, "arn:aws:iam::123456789012:user/orvane/u");
    EXPECT_EQ(request.action_names, std::vector<std::string>{"s3:ListBucket"});
    EXPECT_EQ(request.resource_arns, std::vector<std::string>{"arn:aws:s3:::media"});
    EXPECT_EQ(request.resource_policy, "{\"policy\":1}");
    EXPECT_EQ(request.resource_owner, "arn:aws:iam::123456789012:root");
    // Entries come in this order: the prefix with "probe" appended, then SecureTransport because
    // TLS is required, then SourceIp. Only the first source IP is sent, with its /24 mask removed.
    EXPECT_EQ(context_of(request),
              "s3:prefix=logs/probe:string;aws:SecureTransport=true:boolean;"
              "aws:SourceIp=203.0.113.0:ip;");

    credential.policy_config.require_tls = false;
    credential.policy_config.source_ips = {"2001:db8::"};  // no "/": the whole entry
    request = simulation_request(credential, {{"s3:GetObject"}, "arn:aws:s3:::media/*", {}},
                                 std::nullopt);
    // Without a bucket policy neither the policy nor the owner is set, and with TLS not required
    // SecureTransport is left out.
    EXPECT_FALSE(request.resource_policy.has_value());
    EXPECT_FALSE(request.resource_owner.has_value());
    EXPECT_EQ(context_of(request), "aws:SourceIp=2001:db8:::ip;");

    credential.policy_config.source_ips.clear();
    request = simulation_request(credential, {{"s3:GetObject"}, "arn:aws:s3:::media/*", {}},
                                 std::nullopt);
    // No prefix, no TLS rule and no source IPs leave the context empty.
    EXPECT_EQ(context_of(request), "");
}

TEST(ExplainDenial, ReasonsFromTheDetailsThenTheDecision) {
    using D = DecisionDetail;
    struct Case {
        D organizations;
        D boundary;
        std::string decision;
        std::string reason;
    };
    const std::string none =
        "no statement allows it (check the policy document and any bucket policy)";
    // A NotAllowed organizations detail gives the Service Control Policy reason and a NotAllowed
    // boundary gives the boundary reason, joined by "; " when both apply. Either one wins over the
    // decision, even over explicitDeny. When neither applies, explicitDeny has its own reason and
    // any other decision, an unknown one included, falls back to the no-statement text.
    const Case cases[] = {
        {D::NotAllowed, D::Absent, "implicitDeny", "denied by a Service Control Policy"},
        {D::NotAllowed, D::NotAllowed, "implicitDeny",
         "denied by a Service Control Policy; not allowed by the permissions boundary"},
        {D::Allowed, D::NotAllowed, "explicitDeny", "not allowed by the permissions boundary"},
        {D::Absent, D::Absent, "explicitDeny", "an explicit Deny statement matched"},
        {D::Allowed, D::Allowed, "explicitDeny", "an explicit Deny statement matched"},
        {D::Absent, D::Absent, "implicitDeny", none},
        {D::Absent, D::Absent, "somethingNew", none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(explain_denial(c.organizations, c.boundary, c.decision), c.reason) << c.reason;
}

TEST(AppendSimulatedChecks, OneCheckPerResultOrPerResourceSpecificResult) {
    // The fields run action, resource, decision, organizations flag, boundary flag and
    // resource-specific results; a false flag becomes a not-allowed detail.
    EvaluationResult allowed{"s3:ListBucket", "arn:aws:s3:::media", "allowed", {}, {}, {}};
    // With no resource, the check's name says "*" while its resource member is null.
    EvaluationResult unnamed{"s3:GetObject", std::nullopt, "implicitDeny", false, std::nullopt, {}};
    // Resource-specific results take the place of the top-level result: one check per entry, each
    // with that entry's resource and decision, and "*" gives no check of its own.
    EvaluationResult specific{
        "s3:PutObject",
        "*",
        "implicitDeny",
        std::nullopt,
        false,
        std::vector<aws::iam::ResourceSpecificResult>{{"arn:aws:s3:::media/a*", "allowed"},
                                                      {"arn:aws:s3:::media/b*", "explicitDeny"}}};
    // An empty list of specific results is treated like no list: one check comes from the result
    // itself.
    EvaluationResult empty_specific{"s3:DeleteObject",
                                    "arn:aws:s3:::media/*",
                                    "Allowed",
                                    {},
                                    {},
                                    std::vector<aws::iam::ResourceSpecificResult>{}};
    std::vector<LintCheck> checks;
    append_simulated_checks({allowed, unnamed, specific, empty_specific}, checks);

    std::vector<std::string> rows;
    for (const auto& c : checks) rows.push_back(json::write(json::to_json(c)));
    // An allowed decision gives a pass with a fixed detail; any other decision gives a fail whose
    // detail is "Denied: " followed by the reason explain_denial gives.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        R"({"name":"s3:ListBucket on arn:aws:s3:::media","kind":"simulated",)"
                        R"("action":"s3:ListBucket","resource":"arn:aws:s3:::media",)"
                        R"("outcome":"pass","detail":"Allowed by the IAM simulator."})",
                        R"({"name":"s3:GetObject on *","kind":"simulated","action":"s3:GetObject",)"
                        R"("resource":null,"outcome":"fail",)"
                        R"("detail":"Denied: denied by a Service Control Policy"})",
                        R"({"name":"s3:PutObject on arn:aws:s3:::media/a*","kind":"simulated",)"
                        R"("action":"s3:PutObject","resource":"arn:aws:s3:::media/a*",)"
                        R"("outcome":"pass","detail":"Allowed by the IAM simulator."})",
                        // The result's own details go with each of its specific results.
                        R"({"name":"s3:PutObject on arn:aws:s3:::media/b*","kind":"simulated",)"
                        R"("action":"s3:PutObject","resource":"arn:aws:s3:::media/b*",)"
                        R"("outcome":"fail",)"
                        R"("detail":"Denied: not allowed by the permissions boundary"})",
                        // Decisions are exact: "Allowed" is not "allowed".
                        R"({"name":"s3:DeleteObject on arn:aws:s3:::media/*","kind":"simulated",)"
                        R"("action":"s3:DeleteObject","resource":"arn:aws:s3:::media/*",)"
                        R"("outcome":"fail","detail":"Denied: no statement allows it (check the )"
                        R"x(policy document and any bucket policy)"})x",
                    }));
}

}  // namespace
}  // namespace orvane::insights

namespace orvane::insights {
namespace {

TEST(SimulateChecks, NothingToAskSendsNothingAndAMissingUserArnFailsFirst) {
    // A client with nowhere to send: any request would fail with a dispatch error.
    aws::ClientConfig config = aws::ClientConfig::make("us-east-1");
    // The hook answers only the endpoint override variable and points the client at a local port
    // where nothing listens.
    config.env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "AWS_ENDPOINT_URL")
            return std::string("http://127.0.0.1:9");
        return std::nullopt;
    };
    aws::iam::IamClient iam(config);
    store::CredentialRecord credential;
    std::vector<LintCheck> checks;
    // With no actions the call succeeds without sending anything, even though the credential has
    // no user ARN.
    EXPECT_TRUE(simulate_checks(iam, credential, {{}, "arn:aws:s3:::media", {}}, {}, checks).ok());
    // With an action to ask about, the missing ARN is refused as a validation error before any
    // request, so the unreachable endpoint is never tried.
    auto refused =
        simulate_checks(iam, credential, {{"s3:ListBucket"}, "arn:aws:s3:::media", {}}, {}, checks);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(
        refused.error(),
        AppError::validation("The IAM user ARN is not recorded; refresh the credential first."));
    // Neither call adds a check.
    EXPECT_TRUE(checks.empty());
}

}  // namespace
}  // namespace orvane::insights
