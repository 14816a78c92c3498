// The operations moto lacks, against our fake: the requests we send and the answers we read,
// and the five failure classes produced by the fake's injected faults.

#include <gtest/gtest.h>

#include "aws/aws_errors.hpp"
#include "aws/cloudtrail.hpp"
#include "aws/iam.hpp"
#include "aws/s3.hpp"
#include "aws/sso.hpp"
#include "aws/sts.hpp"
#include "orvane_version.hpp"
#include "support/moto_server.hpp"

namespace orvane::aws {
namespace {

using testing::AwsFake;
using testing::MotoServer;
using testing::test_config;

class FakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal assertion here stops the test before its body runs, and the streamed error()
        // text says why the server is not up.
        ASSERT_TRUE(MotoServer::instance().running()) << MotoServer::instance().error();
        ASSERT_TRUE(fake().running()) << fake().error();
        // The fake is reset before every test; the request counts checked below, such as
        // sent.size() == 1u, rely on each test starting from its own fresh log.
        fake().reset();
    }
    static AwsFake& fake() { return AwsFake::instance(); }
    // Requests go to the fake's endpoint but are signed with moto's admin key, because operations
    // the fake does not handle are passed on to moto, which checks the signature. The region
    // becomes part of the signing scope, which the CloudTrail test checks.
    static ClientConfig signed_config(std::string region = "us-east-1") {
        return test_config(fake().endpoint(), MotoServer::instance().admin(), std::move(region));
    }
    // No credentials: used for the SSO portal and OIDC calls, which carry a bearer token or
    // nothing. STS with the same kind of configuration fails before sending anything.
    static ClientConfig unsigned_config() {
        return test_config(fake().endpoint(), std::nullopt, "us-east-1");
    }
    // The requests the fake received for one operation.
    static std::vector<json::Value> requests(std::string_view op) {
        // Keeps the log's order, so sent[0] is the first attempt. Log entries without an "op"
        // member are skipped rather than dereferenced.
        std::vector<json::Value> out;
        auto log = fake().log();
        for (const auto& entry : log.items())
            if (const auto* name = entry.find("op"); name && name->as_string() == op)
                out.push_back(entry);
        return out;
    }
};

TEST_F(FakeTest, SimulatePrincipalPolicySendsEveryMemberAndReadsResults) {
    // s3:ListBucket gets an explicit "allowed" decision, while s3:GetObject appears only in the
    // organization and boundary deny lists. The expectations below read it back as "implicitDeny"
    // with both allowed_by flags false.
    fake().control(
        json::Value::object({{"decisions", json::Value::object({{"s3:ListBucket", "allowed"}})},
                             {"org_denied", json::Value::array({"s3:GetObject"})},
                             {"boundary_denied", json::Value::array({"s3:GetObject"})}}));
    iam::IamClient iam(signed_config());
    iam::SimulatePrincipalPolicyRequest request;
    request.policy_source_arn = "arn:aws:iam::123456789012:user/orvane/u";
    request.action_names = {"s3:ListBucket", "s3:GetObject"};
    request.resource_arns = {"arn:aws:s3:::media/logs/*"};
    request.resource_policy = R"({"Version":"2012-10-17","Statement":[]})";
    request.resource_owner = "arn:aws:iam::123456789012:root";
    // Each entry is {key name, values, type}. It is sent as ContextEntries.member.N with its
    // values nested as ContextKeyValues.member.M, both counted from 1.
    request.context_entries = {{"s3:prefix", {"logs/probe"}, "string"},
                               {"aws:SourceIp", {"203.0.113.0"}, "ip"}};
    auto answer = iam.simulate_principal_policy(request);
    ASSERT_TRUE(answer.ok()) << answer.error().description;
    // One result per action name, in the order the actions were sent.
    ASSERT_EQ(answer->evaluation_results.size(), 2u);
    const auto& list = answer->evaluation_results[0];
    EXPECT_EQ(list.eval_action_name, "s3:ListBucket");
    EXPECT_EQ(list.eval_decision, "allowed");
    EXPECT_EQ(list.eval_resource_name, "arn:aws:s3:::media/logs/*");
    EXPECT_FALSE(list.allowed_by_organizations);
    const auto& get = answer->evaluation_results[1];
    EXPECT_EQ(get.eval_decision, "implicitDeny");
    EXPECT_EQ(get.allowed_by_organizations, false);
    EXPECT_EQ(get.allowed_by_permissions_boundary, false);
    EXPECT_FALSE(get.resource_specific_results);

    auto sent = requests("SimulatePrincipalPolicy");
    ASSERT_EQ(sent.size(), 1u);
    // Query-protocol form encoding: Action and Version come first, then fields in declaration
    // order. ':' '/' '*' and the JSON punctuation are percent-encoded, while the dots of the IP
    // address stay literal, so encoding and member numbering are both pinned here.
    EXPECT_EQ(sent[0].find("body")->as_string(),
              "Action=SimulatePrincipalPolicy&Version=2010-05-08"
              "&PolicySourceArn=arn%3Aaws%3Aiam%3A%3A123456789012%3Auser%2Forvane%2Fu"
              "&ActionNames.member.1=s3%3AListBucket&ActionNames.member.2=s3%3AGetObject"
              "&ResourceArns.member.1=arn%3Aaws%3As3%3A%3A%3Amedia%2Flogs%2F%2A"
              "&ResourcePolicy=%7B%22Version%22%3A%222012-10-17%22%2C%22Statement%22%3A%5B%5D%7D"
              "&ResourceOwner=arn%3Aaws%3Aiam%3A%3A123456789012%3Aroot"
              "&ContextEntries.member.1.ContextKeyName=s3%3Aprefix"
              "&ContextEntries.member.1.ContextKeyValues.member.1=logs%2Fprobe"
              "&ContextEntries.member.1.ContextKeyType=string"
              "&ContextEntries.member.2.ContextKeyName=aws%3ASourceIp"
              "&ContextEntries.member.2.ContextKeyValues.member.1=203.0.113.0"
              "&ContextEntries.member.2.ContextKeyType=ip");

    // With resource_specific on, the per-resource detail moves into resource_specific_results and
    // the top-level eval_resource_name comes back empty.
    fake().control(json::Value::object({{"resource_specific", true}}));
    auto specific = iam.simulate_principal_policy(request);
    ASSERT_TRUE(specific.ok());
    ASSERT_TRUE(specific->evaluation_results[0].resource_specific_results);
    EXPECT_EQ(specific->evaluation_results[0].resource_specific_results->at(0).eval_resource_name,
              "arn:aws:s3:::media/logs/*");
    EXPECT_FALSE(specific->evaluation_results[0].eval_resource_name);
}

TEST_F(FakeTest, OtherIamOperationsPassThroughToMoto) {
    iam::IamClient iam(signed_config());
    // GetUser is not one of the fake's own operations, so this answer comes from moto through the
    // fake.
    auto user = iam.get_user("orvane-test-admin");
    ASSERT_TRUE(user.ok()) << user.error().description;
    EXPECT_TRUE(user->has_value());
    // Service-specific credentials are keyed by user name; each entry supplies the credential id
    // and service the client then parses.
    fake().control(json::Value::object(
        {{"service_credentials",
          json::Value::object(
              {{"orvane-test-admin",
                json::Value::array({json::Value::object(
                    {{"id", "ACCA1"}, {"service", "codecommit.amazonaws.com"}})})}})}}));
    auto service = iam.list_service_specific_credentials("orvane-test-admin");
    ASSERT_TRUE(service.ok()) << service.error().description;
    ASSERT_EQ(service->size(), 1u);
    EXPECT_EQ((*service)[0].service_specific_credential_id, "ACCA1");
}

TEST_F(FakeTest, LookupEventsRequestAndAnswer) {
    // Events are keyed by region, so only a client signing for eu-west-1 sees them. Regions listed
    // in denied_regions are refused instead.
    fake().control(json::Value::object(
        {{"events",
          json::Value::object(
              {{"eu-west-1",
                json::Value::array(
                    {json::Value::object({{"EventId", "e-1"},
                                          {"EventName", "ListBuckets"},
                                          {"ReadOnly", "true"},
                                          {"EventTime", 1714566896.5},
                                          {"EventSource", "s3.amazonaws.com"},
                                          {"CloudTrailEvent", R"({"awsRegion":"eu-west-1"})"}}),
                     json::Value::object({{"EventId", "e-2"}})})}})},
         {"denied_regions", json::Value::array({"us-east-1"})}}));
    LookupEventsRequest request;
    request.lookup_attributes = {{"AccessKeyId", "AKIAEXAMPLE"}};
    // The request body below shows this start time sent as whole seconds, not as text.
    request.start_time = DateTime{1706790896, 0};
    request.max_results = 50;

    CloudTrailClient eu(signed_config("eu-west-1"));
    auto answer = eu.lookup_events(request);
    ASSERT_TRUE(answer.ok()) << answer.error().description;
    ASSERT_EQ(answer->events.size(), 2u);
    EXPECT_EQ(answer->events[0].event_id, "e-1");
    EXPECT_EQ(answer->events[0].read_only, "true");
    ASSERT_TRUE(answer->events[0].event_time);
    // The fractional EventTime survives parsing and is printed with its single fractional digit.
    EXPECT_EQ(aws_date_text(*answer->events[0].event_time), "2024-05-01T12:34:56.5Z");
    EXPECT_EQ(answer->events[0].cloudtrail_event, R"({"awsRegion":"eu-west-1"})");
    EXPECT_FALSE(answer->events[1].event_time);
    EXPECT_FALSE(answer->next_token);

    auto sent = requests("LookupEvents");
    ASSERT_EQ(sent.size(), 1u);
    // JSON protocol: only the fields that were set appear, in this order, so end time and next
    // token are omitted.
    EXPECT_EQ(
        sent[0].find("body")->as_string(),
        R"({"LookupAttributes":[{"AttributeKey":"AccessKeyId","AttributeValue":"AKIAEXAMPLE"}],"StartTime":1706790896,"MaxResults":50})");
    EXPECT_EQ(sent[0].find("headers")->find("x-amz-target")->as_string(),
              "com.amazonaws.cloudtrail.v20131101.CloudTrail_20131101.LookupEvents");
    // The credential scope in the signature names eu-west-1 and cloudtrail, which shows the
    // client's region reaches the signer.
    EXPECT_NE(sent[0]
                  .find("headers")
                  ->find("authorization")
                  ->as_string()
                  .find("/eu-west-1/cloudtrail/aws4_request"),
              std::string::npos);

    CloudTrailClient us(signed_config("us-east-1"));
    auto denied = us.lookup_events(request);
    ASSERT_FALSE(denied.ok());
    // map_aws_failure classifies by service code: AccessDeniedException becomes AwsAccessDenied,
    // and text() keeps the code itself.
    auto error = map_aws_failure("Looking up CloudTrail events", denied.error());
    EXPECT_EQ(error.kind(), ErrorKind::AwsAccessDenied);
    EXPECT_EQ(error.text(), "AccessDeniedException");
}

TEST_F(FakeTest, SsoPortalWithBearerTokenAndPaging) {
    auto accounts = json::Value::array();
    for (int i = 0; i < 5; ++i)
        accounts.push_back(json::Value::object(
            {{"accountId", "00000000000" + std::to_string(i)}, {"accountName", "a"}}));
    // Five accounts with a page size of 2 give pages of 2, 2 and 1, so list_all_accounts must make
    // exactly three requests and follow each next token.
    fake().control(json::Value::object({{"accounts", std::move(accounts)}, {"page_size", 2}}));
    SsoClient sso(unsigned_config());
    const SecretString token(std::string("portal-token"));
    auto all = sso.list_all_accounts(token);
    ASSERT_TRUE(all.ok()) << all.error().description;
    EXPECT_EQ(all->size(), 5u);
    auto sent = requests("ListAccounts");
    ASSERT_EQ(sent.size(), 3u);
    const auto& headers = *sent[0].find("headers");
    // The portal authenticates by the bearer header alone. No SigV4 Authorization header is added
    // with the unsigned configuration.
    EXPECT_EQ(headers.find("x-amz-sso_bearer_token")->as_string(), "portal-token");
    EXPECT_EQ(headers.find("authorization"), nullptr);
    // The user agent names this build's version, from the one place it is set.
    EXPECT_EQ(headers.find("user-agent")->as_string(), "orvane/" ORVANE_VERSION);
    // The second page is asked for with the token the fake returned after the first two accounts,
    // passed as a query parameter.
    EXPECT_EQ(sent[1].find("path")->as_string(), "/assignment/accounts?next_token=2");

    auto roles = sso.list_all_account_roles(token, "111122223333");
    ASSERT_TRUE(roles.ok());
    // No roles were set in the control, so this single Admin role is what the fake answers by
    // itself.
    ASSERT_EQ(roles->size(), 1u);
    EXPECT_EQ((*roles)[0].role_name, "Admin");

    auto credentials = sso.get_role_credentials(token, "111122223333", "Admin");
    ASSERT_TRUE(credentials.ok()) << credentials.error().description;
    ASSERT_TRUE(credentials->role_credentials);
    EXPECT_EQ(credentials->role_credentials->access_key_id, "ASIAFAKEROLEKEY");
    // The secret is held in a SecretString and is read back only through str().
    EXPECT_EQ(credentials->role_credentials->secret_access_key->str(), "fake-role-secret");
    EXPECT_EQ(credentials->role_credentials->expiration, 1700000000123);
    // Query parameters follow this order: role_name, then account_id.
    EXPECT_EQ(requests("GetRoleCredentials")[0].find("path")->as_string(),
              "/federation/credentials?role_name=Admin&account_id=111122223333");

    // A token other than the one the fake issues is refused. The service code and message are
    // passed through unchanged to the error.
    auto refused = sso.list_accounts(SecretString(std::string("stale")), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().service_code(), "UnauthorizedException");
    EXPECT_EQ(refused.error().message, "Session token not found or invalid");
}

TEST_F(FakeTest, DeviceFlowStates) {
    SsoOidcClient oidc(unsigned_config());
    // The request is {name, type, scopes}, sent as the camelCase JSON body checked below.
    auto client = oidc.register_client({"orvane", "public", {"sso:account:access"}});
    ASSERT_TRUE(client.ok()) << client.error().description;
    EXPECT_EQ(client->client_id, "fake-client-id");
    EXPECT_EQ(client->client_secret_expires_at, 1707776000);
    EXPECT_EQ(requests("RegisterClient")[0].find("body")->as_string(),
              R"({"clientName":"orvane","clientType":"public","scopes":["sso:account:access"]})");

    auto device = oidc.start_device_authorization(
        {*client->client_id, *client->client_secret, "https://example.awsapps.com/start"});
    ASSERT_TRUE(device.ok()) << device.error().description;
    EXPECT_EQ(device->user_code, "ABCD-EFGH");
    EXPECT_EQ(device->interval, 1);

    // The same token request is reused for every state below; only the fake's device control
    // changes between calls.
    CreateTokenRequest token{*client->client_id, *client->client_secret,
                             "urn:ietf:params:oauth:grant-type:device_code", *device->device_code};
    struct Case {
        const char* state;
        const char* code;
    };
    // Each of the four unfinished states must come back as an error carrying its own service code
    // rather than a token, so a caller can tell them apart.
    for (auto c :
         {Case{"pending", "AuthorizationPendingException"}, Case{"slow_down", "SlowDownException"},
          Case{"expired", "ExpiredTokenException"}, Case{"denied", "AccessDeniedException"}}) {
        fake().control(json::Value::object({{"device", c.state}}));
        auto answer = oidc.create_token(token);
        ASSERT_FALSE(answer.ok()) << c.state;
        EXPECT_EQ(answer.error().service_code(), c.code) << c.state;
    }
    fake().control(json::Value::object({{"device", "approved"}}));
    auto approved = oidc.create_token(token);
    ASSERT_TRUE(approved.ok()) << approved.error().description;
    // The approved token is the same "portal-token" that the SSO portal test accepts.
    EXPECT_EQ(approved->access_token->str(), "portal-token");
    EXPECT_EQ(approved->expires_in, 28800);
}

TEST_F(FakeTest, HeadObjectReadsMetadataOnly) {
    // Objects are keyed as "bucket/key"; "denied" makes the fake refuse that object.
    fake().control(json::Value::object(
        {{"s3_objects",
          json::Value::object(
              {{"media/dir/a b.csv", json::Value::object({{"size", 5}, {"sse", "aws:kms"}})},
               {"media/secret.csv", json::Value::object({{"denied", true}})}})}}));
    S3Client s3(signed_config());
    auto head = s3.head_object("media", "dir/a b.csv");
    ASSERT_TRUE(head.ok()) << head.error().description;
    EXPECT_EQ(head->content_length, 5);
    EXPECT_EQ(head->server_side_encryption, "aws:kms");
    auto sent = requests("HeadObject");
    ASSERT_EQ(sent.size(), 1u);
    // Path-style addressing: the bucket comes first, the space in the key is sent as %20 rather
    // than '+', and the '/' inside the key stays literal.
    EXPECT_EQ(sent[0].find("path")->as_string(), "/media/dir/a%20b.csv");
    EXPECT_EQ(sent[0].find("method")->as_string(), "HEAD");

    auto denied = s3.head_object("media", "secret.csv");
    ASSERT_FALSE(denied.ok());
    auto error = map_aws_failure("HeadObject with the credential", denied.error());
    EXPECT_EQ(error.kind(), ErrorKind::AwsAccessDenied);
    // Access denied is recognized here even though the text is "Forbidden" rather than an
    // AccessDenied code.
    EXPECT_EQ(error.text(), "Forbidden");
    // An object the control does not list is answered as missing, and map_aws_failure must turn
    // that into a not-found error.
    auto missing = s3.head_object("media", "nothing.csv");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(is_not_found(map_aws_failure("HeadObject with the credential", missing.error())));
}

// ---- failure classes and retries -------------------------------------------------------------

TEST_F(FakeTest, InjectedFaultsGiveEachFailureClass) {
    // code is the text() expected after mapping, or null when the call should succeed. attempts is
    // the number of requests the fake logged.
    struct Case {
        const char* name;
        json::Value fault;
        const char* code;  // after map_aws_failure
        std::size_t attempts;
    };
    auto fault = [](std::initializer_list<json::Member> members) {
        auto f = json::Value::object(members);
        return f;
    };
    // "times": 5 outlasts the client's three attempts, so retried faults end in failure after 3.
    // "times": 1 lets the second attempt succeed. Non-retried classes stop at a single attempt.
    const Case cases[] = {
        {"throttling, retried to the limit",
         fault({{"op", "SimulatePrincipalPolicy"}, {"kind", "throttle"}, {"times", 5}}),
         "Throttling", 3},
        {"503, retried to the limit",
         fault({{"op", "SimulatePrincipalPolicy"},
                {"kind", "error"},
                {"status", 503},
                {"code", "ServiceUnavailable"},
                {"times", 5}}),
         "ServiceUnavailable", 3},
        {"one 500 then success",
         fault({{"op", "SimulatePrincipalPolicy"},
                {"kind", "error"},
                {"status", 500},
                {"code", "InternalFailure"},
                {"times", 1}}),
         nullptr, 2},
        {"bodiless 400 without code",
         fault({{"op", "SimulatePrincipalPolicy"}, {"kind", "error"}, {"status", 400}}), "Unknown",
         1},
        {"garbage answer", fault({{"op", "SimulatePrincipalPolicy"}, {"kind", "garbage"}}),
         "ResponseError", 1},
        {"dropped connection, retried",
         fault({{"op", "SimulatePrincipalPolicy"}, {"kind", "drop"}, {"times", 5}}),
         "DispatchFailure", 3},
        {"time-out, retried",
         fault(
             {{"op", "SimulatePrincipalPolicy"}, {"kind", "timeout"}, {"delay", 5}, {"times", 5}}),
         "Timeout", 3},
        {"access denied, not retried",
         fault({{"op", "SimulatePrincipalPolicy"},
                {"kind", "error"},
                {"status", 403},
                {"code", "AccessDenied"},
                {"times", 5}}),
         "AccessDenied", 1},
    };
    // Only the two required members are set; the fault decides the answer, not the request.
    iam::SimulatePrincipalPolicyRequest request;
    request.policy_source_arn = "arn:aws:iam::123456789012:user/u";
    request.action_names = {"s3:GetObject"};
    for (const auto& c : cases) {
        // A client of its own per case: curl resends once on a reused connection found dead,
        // which would blur the count of attempts.
        iam::IamClient iam(signed_config());
        // Resetting per case clears the previous case's fault and log, so each attempt count
        // starts from zero.
        fake().reset();
        fake().control(json::Value::object({{"faults", json::Value::array({c.fault})}}));
        auto answer = iam.simulate_principal_policy(request);
        if (!c.code) {
            EXPECT_TRUE(answer.ok()) << c.name;
        } else {
            ASSERT_FALSE(answer.ok()) << c.name;
            auto error = map_aws_failure("Simulating permissions", answer.error());
            EXPECT_EQ(error.text(), c.code) << c.name << ": " << error.aws_message();
        }
        // Checked for every case, including the successful one, where the count shows exactly one
        // retry happened.
        EXPECT_EQ(requests("SimulatePrincipalPolicy").size(), c.attempts) << c.name;
    }
}

TEST_F(FakeTest, RefusedConnectionIsADispatchFailure) {
    // The connection should be refused on a port nothing listens on. That exercises the client's
    // network-failure path without the fake's help.
    const int port = testing::free_loopback_port();
    StsClient sts(
        test_config("http://127.0.0.1:" + std::to_string(port), MotoServer::instance().admin()));
    auto answer = sts.get_caller_identity();
    ASSERT_FALSE(answer.ok());
    auto error = map_aws_failure("Verifying identity with STS", answer.error());
    EXPECT_EQ(error.text(), "DispatchFailure");
    // aws_message() starts with the caller's context, followed by a fixed hint for this failure
    // class.
    EXPECT_EQ(error.aws_message(),
              "Verifying identity with STS: network or I/O failure. Check your network "
              "connection.");
}

TEST_F(FakeTest, MissingCredentialsAreAConstructionFailure) {
    // STS needs signing, but no credentials are supplied.
    StsClient sts(test_config(fake().endpoint(), std::nullopt));
    auto answer = sts.get_caller_identity();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(map_aws_failure("Verifying identity with STS", answer.error()).text(),
              "ConstructionFailure");
    // An empty log shows the failure happened before any request left the client.
    EXPECT_TRUE(fake().log().items().empty());
}

TEST_F(FakeTest, CreatingOperationsAreNeverResentOnceTheyMayHaveArrived) {
    iam::IamClient iam(signed_config());
    // The user must exist in moto for the access-key call to reach moto at all.
    ASSERT_TRUE(iam.create_user({"orvane-resend", "/", {}, std::nullopt}).ok());

    // The key is created in moto but the answer is lost: no second key may be made.
    fake().control(json::Value::object(
        {{"faults", json::Value::array({json::Value::object(
                        {{"op", "after:CreateAccessKey"}, {"kind", "drop"}})})}}));
    auto key = iam.create_access_key("orvane-resend");
    ASSERT_FALSE(key.ok());
    EXPECT_EQ(map_aws_failure("Creating access key", key.error()).text(), "DispatchFailure");
    EXPECT_EQ(requests("CreateAccessKey").size(), 1u);
    auto keys = iam.list_access_keys("orvane-resend");
    ASSERT_TRUE(keys.ok());
    // Exactly one key in moto confirms the dropped request was not sent a second time.
    EXPECT_EQ(keys->items.size(), 1u);

    // A 503 may come after the user was made: not resent either.
    fake().reset();
    // A 503 on a creating call is not resent, unlike the SimulatePrincipalPolicy cases above,
    // because the entity may already exist.
    fake().control(json::Value::object(
        {{"faults", json::Value::array({json::Value::object({{"op", "CreatePolicy"},
                                                             {"kind", "error"},
                                                             {"status", 503},
                                                             {"code", "ServiceUnavailable"}})})}}));
    auto policy = iam.create_policy(
        {"orvane-resend-policy", "/", R"({"Version":"2012-10-17","Statement":[]})", "", {}});
    ASSERT_FALSE(policy.ok());
    EXPECT_EQ(requests("CreatePolicy").size(), 1u);

    // An explicit throttling answer means nothing was done: resent.
    fake().reset();
    // Without "times" this throttle fires on one request only, so the single resend succeeds and
    // two requests are logged.
    fake().control(json::Value::object(
        {{"faults", json::Value::array(
                        {json::Value::object({{"op", "CreateUser"}, {"kind", "throttle"}})})}}));
    auto user = iam.create_user({"orvane-resend-2", "/", {}, std::nullopt});
    ASSERT_TRUE(user.ok()) << user.error().description;
    EXPECT_EQ(requests("CreateUser").size(), 2u);
}

}  // namespace
}  // namespace orvane::aws
