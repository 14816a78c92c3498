// The IAM Identity Center device sign-in through the command driver, against the fake's
// SSO-OIDC: start validation and its order, the registration and authorization requests, the
// interval clamp, the browser stand-in, every poll state with the requests it sends, cancel and
// the vault lock.

#include <gtest/gtest.h>

#include <regex>

#include "accounts_test_bed.hpp"

namespace orvane::accounts_test {
namespace {

// The same portal start URL as the flow tests. It is valid and uses https, so only the region
// decides the last validation cases.
constexpr std::string_view kStartUrl = "https://my-portal.awsapps.com/start";

// Returns the answer's "err" member. For a successful answer it returns a string wrapping the
// written answer instead, so a comparison that expected an error fails with readable text rather
// than a missing member.
Value error_of(const Value& answer) {
    const Value* err = answer.find("err");
    return err ? *err : Value("<ok: " + json::write(answer) + ">");
}

// Gives "<no message>" when the error has no string message, for example when "err" is itself a
// bare string.
std::string message_text(const Value& answer) {
    const Value err = error_of(answer);
    const Value* message = err.find("message");
    return message && message->is_string() ? message->as_string() : "<no message>";
}

// Collects, in order, the URLs of driver notices that carry "opened", which are the addresses the
// app asked the browser to open. Notices accumulate over a test, so callers slice from a count
// taken earlier.
std::vector<std::string> opened(orvane::testing::DriverClient& driver) {
    std::vector<std::string> out;
    for (const auto& notice : driver.notices())
        if (const Value* url = notice.find("opened"))
            out.push_back(url->as_string());
    return out;
}

// The op names of every logged AWS request in the order they arrived. Every log entry is expected
// to carry "op".
std::vector<std::string> logged_ops() {
    std::vector<std::string> out;
    const Value log = AwsFake::instance().log();
    for (const auto& entry : log.items()) out.push_back(entry.find("op")->as_string());
    return out;
}

// Wraps the sso_start, sso_poll and sso_cancel commands with the member names the interface sends:
// startUrl, ssoRegion and flowId.
class SsoSignIn : public AccountsBed {
  protected:
    Value start(std::string_view url = kStartUrl, std::string_view region = "eu-west-1") {
        return call("sso_start", Value::object({{"startUrl", url}, {"ssoRegion", region}}));
    }
    // The flow id of a successful start with the default URL and region; ok_of fails the test if
    // start answers an error.
    std::string start_flow() { return text_of(ok_of(start()), "flowId"); }
    Value poll(const std::string& flow) {
        return call("sso_poll", Value::object({{"flowId", flow}}));
    }
    Value cancel(const std::string& flow) {
        return call("sso_cancel", Value::object({{"flowId", flow}}));
    }
    void device(const char* state) {
        AwsFake::instance().control(Value::object({{"device", state}}));
    }
};

// The cases show the order of the checks: URL parsing first, then the https scheme, then the
// region. For example, "start" with "EU" reports only the URL, and an http URL with "EU" reports
// only https. The region message quotes the region as given: empty, 33 letters, upper case, or
// with a leading blank.
TEST_F(SsoSignIn, StartRefusesBadInputInOrderWithoutCallingAws) {
    const std::string region_msg = "' is not a valid AWS region identifier.";
    struct Case {
        std::string url;
        std::string region;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"my-portal.awsapps.com/start", "eu-west-1", "The start URL is not a valid URL."},
        {"start", "EU", "The start URL is not a valid URL."},
        {"", "", "The start URL is not a valid URL."},
        {"https://my portal.awsapps.com", "eu-west-1", "The start URL is not a valid URL."},
        {"https://", "eu-west-1", "The start URL is not a valid URL."},
        {"https://[::1", "eu-west-1", "The start URL is not a valid URL."},
        {"\u00a0https://my-portal.awsapps.com", "eu-west-1", "The start URL is not a valid URL."},
        {"http://my-portal.awsapps.com/start", "EU",
         "The IAM Identity Center start URL must use https."},
        {"ftp://my-portal.awsapps.com", "eu-west-1",
         "The IAM Identity Center start URL must use https."},
        {"mailto:me@example.com", "eu-west-1", "The IAM Identity Center start URL must use https."},
        {std::string(kStartUrl), "", "'" + region_msg},
        {std::string(kStartUrl), std::string(33, 'a'), "'" + std::string(33, 'a') + region_msg},
        {std::string(kStartUrl), "EU-WEST-1", "'EU-WEST-1" + region_msg},
        {std::string(kStartUrl), " eu-west-1", "' eu-west-1" + region_msg},
    };
    for (const auto& c : cases) {
        Value answer = start(c.url, c.region);
        EXPECT_EQ(text_of(error_of(answer), "code"), "validation") << c.url << " / " << c.region;
        EXPECT_EQ(message_text(answer), c.message) << c.url << " / " << c.region;
    }
    // An empty log proves that no refused start reached AWS.
    EXPECT_EQ(log_size(), 0u) << json::write(AwsFake::instance().log());

    // With the vault locked, even a valid start is refused with vault_locked before any request,
    // and nothing is opened.
    ok_of(call("vault_lock"));
    EXPECT_EQ(json::write(error_of(start())),
              R"({"code":"vault_locked","message":"The vault is locked. Unlock it to continue."})");
    EXPECT_EQ(log_size(), 0u);
    EXPECT_TRUE(opened(*driver).empty());
}

// For each typed form, reset leaves exactly one registration followed by one device authorization
// in the log. The authorization body carries the registered client id and secret, plus startUrl
// exactly as typed.
TEST_F(SsoSignIn, StartSendsTheUrlAsTypedAndAnswersTheAuthorization) {
    // Parsing lower-cases the scheme and ignores outer blanks; AWS still gets the text as typed.
    for (std::string typed :
         {"HTTPS://My-Portal.awsapps.com/start", " https:my-portal.awsapps.com ",
          "https://my-portal.awsapps.com:443/start#/"}) {
        AwsFake::instance().reset();
        Value answer = ok_of(start(typed, "eu-west-1"));
        ASSERT_EQ(logged_ops(),
                  (std::vector<std::string>{"RegisterClient", "StartDeviceAuthorization"}))
            << typed;
        auto start_body = json::parse(text_of(logged("StartDeviceAuthorization")[0], "body"));
        ASSERT_TRUE(start_body.ok());
        EXPECT_EQ(json::write(*start_body),
                  json::write(Value::object({{"clientId", "fake-client-id"},
                                             {"clientSecret", "fake-client-secret"},
                                             {"startUrl", typed}})));
        // 36 characters is the length of a hyphenated UUID.
        EXPECT_EQ(text_of(answer, "flowId").size(), 36u);
    }
    // Only the last round's requests remain after the loop. The registration body and path are the
    // same on every start.
    EXPECT_EQ(text_of(logged("RegisterClient")[0], "body"),
              R"({"clientName":"orvane","clientType":"public","scopes":["sso:account:access"]})");
    EXPECT_EQ(text_of(logged("RegisterClient")[0], "path"), "/client/register");

    AwsFake::instance().reset();
    Value answer = ok_of(start());
    const std::string flow = text_of(answer, "flowId");
    // A version-4 UUID: the digit 4 opens the third group and 8, 9, a or b opens the fourth.
    EXPECT_TRUE(std::regex_match(
        flow, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << flow;
    // The interval of 1 and the 600-second expiry are the fake's default device authorization. The
    // comparison is on written JSON, so member order counts too.
    Value expected =
        Value::object({{"flowId", flow},
                       {"verificationUri", "https://device.sso.us-east-1.amazonaws.com/"},
                       {"verificationUriComplete",
                        "https://device.sso.us-east-1.amazonaws.com/?user_code=ABCD-EFGH"},
                       {"userCode", "ABCD-EFGH"},
                       {"intervalSecs", 1},
                       {"expiresInSecs", 600}});
    EXPECT_EQ(json::write(answer), json::write(expected));
    // The secrets of the flow never reach the interface.
    EXPECT_EQ(json::write(answer).find("fake-"), std::string::npos);
    // Two starts in a row get different flow ids.
    EXPECT_NE(text_of(ok_of(start()), "flowId"), text_of(ok_of(start()), "flowId"));
}

// An interval below 1 (0, -5 or missing) is raised to 1, and a larger one (7 or 2) is kept.
// expiresIn passes through untouched even when negative, so -30 stays -30, and a missing one
// answers 0. Comparing the written JSON pins the integer form.
TEST_F(SsoSignIn, IntervalIsRaisedToOneAndExpiryIsAnsweredRaw) {
    struct Case {
        Value interval;
        Value expires_in;
        long long interval_secs;
        long long expires_in_secs;
    };
    const std::vector<Case> cases = {
        {0, 600, 1, 600}, {-5, 900, 1, 900},  {1, 1, 1, 1},
        {7, -30, 7, -30}, {Value(), 0, 1, 0}, {2, Value(), 2, 0},
    };
    for (const auto& c : cases) {
        AwsFake::instance().control(Value::object(
            {{"device_authorization",
              Value::object({{"interval", c.interval}, {"expiresIn", c.expires_in}})}}));
        Value answer = ok_of(start());
        EXPECT_EQ(json::write(*answer.find("intervalSecs")), std::to_string(c.interval_secs))
            << json::write(c.interval);
        EXPECT_EQ(json::write(*answer.find("expiresInSecs")), std::to_string(c.expires_in_secs))
            << json::write(c.expires_in);
    }
}

TEST_F(SsoSignIn, BrowserOpensOnlyHttpsAddresses) {
    struct Case {
        Value complete;
        Value uri;
        std::vector<std::string> opens;
    };
    const std::vector<Case> cases = {
        {"https://device.example/?code=1",
         "https://device.example/",
         {"https://device.example/?code=1"}},
        {"", "https://device.example/", {"https://device.example/"}},
        {Value(), "https://device.example/", {"https://device.example/"}},
        {"http://device.example/?code=1", "https://device.example/", {}},
        {"HTTPS://device.example/", "https://device.example/", {}},
        {"", "javascript:alert(1)", {}},
        {"", "https://", {"https://"}},
        {"", "https:/x", {}},
        {"", "", {}},
        {Value(), Value(), {}},
    };
    for (const auto& c : cases) {
        // Notices from earlier cases are still there, so only those after `before` belong to this
        // case.
        const std::size_t before = opened(*driver).size();
        AwsFake::instance().control(Value::object(
            {{"device_authorization", Value::object({{"verificationUriComplete", c.complete},
                                                     {"verificationUri", c.uri}})}}));
        Value answer = ok_of(start());
        const auto now_opened = opened(*driver);
        EXPECT_EQ(std::vector<std::string>(now_opened.begin() + static_cast<long>(before),
                                           now_opened.end()),
                  c.opens)
            << json::write(c.complete) << " " << json::write(c.uri);
        // The answer carries verificationUri raw whether or not it was opened, and a null one is
        // answered as an empty string.
        EXPECT_EQ(text_of(answer, "verificationUri"), c.uri.is_null() ? "" : c.uri.as_string());
    }
}

// Each step resets the log and sends one poll. Pending, slow_down and expired answer as ok strings
// and keep the flow, so the next pending poll still goes out. Denied answers aws_access_denied.
// Only the answer's prefix is compared, so the tail of the denied message is free. Once the flow
// is authorized, later polls answer authorized with no request.
TEST_F(SsoSignIn, PollAnswersEachStateWithOneCreateToken) {
    const std::string flow = start_flow();
    const std::string token_body =
        R"({"clientId":"fake-client-id","clientSecret":"fake-client-secret",)"
        R"("grantType":"urn:ietf:params:oauth:grant-type:device_code","deviceCode":"fake-device-code"})";
    struct Step {
        const char* device;
        std::string answer;  // the poll's JSON answer, or the error envelope
        std::size_t create_tokens;
    };
    const std::vector<Step> steps = {
        {"pending", R"("pending")", 1},
        {"slow_down", R"("slow_down")", 1},
        {"pending", R"("pending")", 1},
        {"expired", R"("expired")", 1},
        {"pending", R"("pending")", 1},
        {"denied",
         R"({"code":"aws_access_denied","message":"AWS denied the request (AccessDeniedException): )"
         R"(Completing IAM Identity Center sign-in: )",
         1},
        {"approved", R"("authorized")", 1},
        {"pending", R"("authorized")", 0},
        {"expired", R"("authorized")", 0},
    };
    for (const auto& step : steps) {
        AwsFake::instance().reset();
        device(step.device);
        Value answer = poll(flow);
        const Value* ok = answer.find("ok");
        const std::string text = json::write(ok ? *ok : error_of(answer));
        EXPECT_EQ(text.substr(0, step.answer.size()), step.answer) << step.device;
        ASSERT_EQ(log_size(), step.create_tokens) << step.device;
        if (step.create_tokens) {
            EXPECT_EQ(text_of(logged("CreateToken")[0], "body"), token_body);
            EXPECT_EQ(text_of(logged("CreateToken")[0], "path"), "/token");
        }
    }
    // The slow-down answer changed nothing the next start reports; a new flow is independent.
    EXPECT_EQ(text_of(error_of(poll("00000000-0000-4000-8000-000000000000")), "message"),
              "This sign-in flow has expired. Start again.");
}

// A CreateToken error outside the device states becomes code "aws", carries the AWS code in its
// own member, and labels the message with the sign-in step. The flow survives: the next pending
// poll answers pending.
TEST_F(SsoSignIn, OtherCreateTokenFailuresAreLabelledAndKeepTheFlow) {
    const std::string flow = start_flow();
    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "CreateToken"},
                                                               {"kind", "error"},
                                                               {"status", 400},
                                                               {"code", "InvalidGrantException"},
                                                               {"message", "grant refused"}})})}}));
    Value failed = poll(flow);
    EXPECT_EQ(json::write(error_of(failed)),
              R"({"code":"aws","message":"AWS error (InvalidGrantException): Completing IAM )"
              R"(Identity Center sign-in: grant refused","aws_code":"InvalidGrantException"})");
    device("pending");
    EXPECT_EQ(json::write(ok_of(poll(flow))), R"("pending")");
}

// Cancelling is idempotent: repeating it, or cancelling an unknown id, still answers null. A
// cancelled flow polls as not_found with the expired message, while the second flow is unaffected.
// The vault lock drops even an authorized flow, so poll and sso_accounts both report it expired,
// and the empty log shows no request was sent.
TEST_F(SsoSignIn, CancelAndVaultLockDropFlows) {
    const std::string expired_msg = "This sign-in flow has expired. Start again.";
    const std::string first = start_flow();
    const std::string second = start_flow();
    EXPECT_TRUE(ok_of(cancel(first)).is_null());
    EXPECT_EQ(text_of(error_of(poll(first)), "code"), "not_found");
    EXPECT_EQ(message_text(poll(first)), expired_msg);
    EXPECT_TRUE(ok_of(cancel(first)).is_null());
    EXPECT_TRUE(ok_of(cancel("not-a-flow")).is_null());
    EXPECT_EQ(json::write(ok_of(poll(second))), R"("pending")");

    device("approved");
    EXPECT_EQ(json::write(ok_of(poll(second))), R"("authorized")");
    ok_of(call("vault_lock"));
    AwsFake::instance().reset();
    EXPECT_EQ(message_text(poll(second)), expired_msg);
    EXPECT_EQ(message_text(call("sso_accounts", Value::object({{"flowId", second}}))), expired_msg);
    EXPECT_TRUE(ok_of(cancel(second)).is_null());
    EXPECT_EQ(log_size(), 0u);
}

// Here "err" is a bare string rather than the code/message object that command errors carry, which
// marks a rejection before the command runs.
TEST_F(SsoSignIn, MissingFlowIdIsRejectedByTheFramework) {
    Value answer = call("sso_poll", Value::object());
    const Value* err = answer.find("err");
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->is_string()) << json::write(answer);
}

}  // namespace
}  // namespace orvane::accounts_test
