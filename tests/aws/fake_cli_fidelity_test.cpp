// The fake speaks the real wire format: Debian's AWS CLI drives every operation it serves and
// must parse each answer.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "support/moto_server.hpp"

namespace orvane::aws {
namespace {

using testing::AwsFake;
using testing::MotoServer;

// status stays -1 when popen fails or the child does not exit normally.
struct CliResult {
    int status = -1;
    std::string output;
};

CliResult run_cli(const std::string& arguments) {
    const auto& fake = AwsFake::instance();
    // env -i clears the environment, and both config files are /dev/null, so host settings and
    // credentials cannot reach the CLI. The empty AWS_PAGER stops paging. 2>&1 merges stderr so
    // error codes can be searched in output.
    std::string command =
        "env -i PATH=/usr/bin:/bin HOME=/tmp AWS_ACCESS_KEY_ID=AKIDEXAMPLE "
        "AWS_SECRET_ACCESS_KEY=secret AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null "
        "AWS_SHARED_CREDENTIALS_FILE=/dev/null AWS_PAGER= /usr/bin/aws " +
        arguments + " --endpoint-url " + fake.endpoint() + " --output json 2>&1";
    CliResult result;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
        int status = pclose(pipe);
        // WEXITSTATUS is only meaningful after WIFEXITED, so a signal-killed CLI reports -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

TEST(FakeWireFormat, TheAwsCliParsesEveryAnswer) {
    // Both servers must be up; ASSERT ends the test early rather than running every case against
    // nothing.
    ASSERT_TRUE(MotoServer::instance().running()) << MotoServer::instance().error();
    auto& fake = AwsFake::instance();
    ASSERT_TRUE(fake.running()) << fake.error();
    // Clears earlier state before seeding it. The seed allows GetObject and denies PutObject by
    // organization. It adds object "dir/a b.csv" of size 5 in bucket media and one us-east-1 event
    // at epoch 1714566896.
    fake.reset();
    fake.control(json::Value::object(
        {{"decisions", json::Value::object({{"s3:GetObject", "allowed"}})},
         {"org_denied", json::Value::array({"s3:PutObject"})},
         {"s3_objects",
          json::Value::object({{"media/dir/a b.csv", json::Value::object({{"size", 5}})}})},
         {"events",
          json::Value::object(
              {{"us-east-1", json::Value::array({json::Value::object(
                                 {{"EventId", "e-1"},
                                  {"EventName", "ListBuckets"},
                                  {"EventTime", 1714566896},
                                  {"ReadOnly", "true"},
                                  {"CloudTrailEvent", R"({"awsRegion":"us-east-1"})"}})})}})}}));

    struct Case {
        const char* name;
        std::string arguments;
        const char* expected;  // text the parsed output must hold
    };
    // The expectations follow from the seed above. PutObject's organization denial gives
    // AllowedByOrganizations false. The quoted key with a space finds the size-5 object. The
    // event's epoch 1714566896 prints as 2024-05-01T12:34:56+00:00.
    const Case cases[] = {
        {"SimulatePrincipalPolicy",
         "iam simulate-principal-policy --policy-source-arn arn:aws:iam::123456789012:user/u "
         "--action-names s3:GetObject s3:PutObject --resource-arns arn:aws:s3:::media/* "
         "--context-entries ContextKeyName=s3:prefix,ContextKeyValues=logs/probe,"
         "ContextKeyType=string",
         "\"AllowedByOrganizations\": false"},
        {"ListServiceSpecificCredentials",
         "iam list-service-specific-credentials --user-name orvane-test-admin",
         "\"ServiceSpecificCredentials\": []"},
        {"LookupEvents",
         "cloudtrail lookup-events --lookup-attributes AttributeKey=AccessKeyId,"
         "AttributeValue=AKIAEXAMPLE --max-results 50",
         "\"EventTime\": \"2024-05-01T12:34:56+00:00\""},
        {"HeadObject", "s3api head-object --bucket media --key 'dir/a b.csv'",
         "\"ContentLength\": 5"},
        {"ListAccounts", "sso list-accounts --access-token portal-token", "\"111122223333\""},
        {"ListAccountRoles",
         "sso list-account-roles --access-token portal-token --account-id 111122223333",
         "\"roleName\": \"Admin\""},
        {"GetRoleCredentials",
         "sso get-role-credentials --access-token portal-token --account-id 111122223333 "
         "--role-name Admin",
         "\"expiration\": 1700000000123"},
        {"RegisterClient",
         "sso-oidc register-client --client-name orvane --client-type public --scopes "
         "sso:account:access",
         "\"clientSecretExpiresAt\": 1707776000"},
        {"StartDeviceAuthorization",
         "sso-oidc start-device-authorization --client-id fake-client-id --client-secret "
         "fake-client-secret --start-url https://example.awsapps.com/start",
         "\"userCode\": \"ABCD-EFGH\""},
    };
    // Every case must both exit 0 and contain its expected text in the JSON the CLI printed.
    for (const auto& c : cases) {
        auto result = run_cli(c.arguments);
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos)
            << c.name << ": " << result.output;
    }

    // The device flow's refusals come back as the modelled errors.
    const std::string create_token =
        "sso-oidc create-token --client-id fake-client-id --client-secret fake-client-secret "
        "--grant-type urn:ietf:params:oauth:grant-type:device_code --device-code "
        "fake-device-code";
    // Each refusal state is set before create-token. The CLI must then exit non-zero and name the
    // modelled exception.
    for (auto [state, code] : {std::pair{"pending", "AuthorizationPendingException"},
                               {"slow_down", "SlowDownException"},
                               {"expired", "ExpiredTokenException"}}) {
        fake.control(json::Value::object({{"device", state}}));
        auto result = run_cli(create_token);
        EXPECT_NE(result.status, 0) << state;
        EXPECT_NE(result.output.find(code), std::string::npos) << state << ": " << result.output;
    }
    // The approved state yields portal-token, the same token the sso cases above pass.
    fake.control(json::Value::object({{"device", "approved"}}));
    auto approved = run_cli(create_token);
    EXPECT_EQ(approved.status, 0) << approved.output;
    EXPECT_NE(approved.output.find("\"accessToken\": \"portal-token\""), std::string::npos)
        << approved.output;

    // Error answers in each protocol's form.
    fake.control(json::Value::object(
        {{"faults", json::Value::array({json::Value::object({{"op", "SimulatePrincipalPolicy"},
                                                             {"kind", "error"},
                                                             {"status", 403},
                                                             {"code", "AccessDenied"},
                                                             {"message", "not allowed"}}),
                                        json::Value::object({{"op", "LookupEvents"},
                                                             {"kind", "error"},
                                                             {"status", 400},
                                                             {"code", "AccessDeniedException"},
                                                             {"message", "no trail access"}})})}}));
    auto denied = run_cli(
        "iam simulate-principal-policy --policy-source-arn arn:aws:iam::123456789012:user/u "
        "--action-names s3:GetObject");
    // The CLI prints the service code in parentheses followed by the message, so both are searched
    // separately.
    EXPECT_NE(denied.output.find("(AccessDenied)"), std::string::npos) << denied.output;
    EXPECT_NE(denied.output.find("not allowed"), std::string::npos) << denied.output;
    // The fault is keyed on the operation alone, so lookup-events without lookup attributes still
    // receives it.
    auto trail_denied = run_cli("cloudtrail lookup-events --max-results 1");
    EXPECT_NE(trail_denied.output.find("(AccessDeniedException)"), std::string::npos)
        << trail_denied.output;
    EXPECT_NE(trail_denied.output.find("no trail access"), std::string::npos)
        << trail_denied.output;
}

}  // namespace
}  // namespace orvane::aws
