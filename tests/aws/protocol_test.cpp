// Pure pieces of the client: endpoint resolution, AWS date text, XML reading and the error
// answers of each protocol.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "aws/aws_errors.hpp"
#include "aws/client.hpp"
#include "aws/date_time.hpp"
#include "aws/endpoints.hpp"
#include "aws/protocols.hpp"
#include "aws/xml.hpp"
#include "base/json.hpp"

namespace orvane::aws {
namespace {

EnvLookup env_of(std::vector<std::pair<std::string, std::string>> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        for (const auto& [k, v] : values)
            if (k == name)
                return v;
        return std::nullopt;
    };
}

TEST(Endpoints, PartitionsAndGlobalIam) {
    struct Case {
        Service service;
        const char* region;
        const char* host;
        const char* signing_region;
    };
    const Case cases[] = {
        {Service::Iam, "eu-west-1", "iam.amazonaws.com", "us-east-1"},
        {Service::Iam, "cn-northwest-1", "iam.cn-north-1.amazonaws.com.cn", "cn-north-1"},
        {Service::Iam, "us-gov-east-1", "iam.us-gov.amazonaws.com", "us-gov-west-1"},
        {Service::Sts, "eu-central-1", "sts.eu-central-1.amazonaws.com", "eu-central-1"},
        {Service::Sts, "cn-north-1", "sts.cn-north-1.amazonaws.com.cn", "cn-north-1"},
        {Service::S3, "ap-south-1", "s3.ap-south-1.amazonaws.com", "ap-south-1"},
        {Service::Sso, "eu-west-2", "portal.sso.eu-west-2.amazonaws.com", "eu-west-2"},
        {Service::SsoOidc, "us-east-2", "oidc.us-east-2.amazonaws.com", "us-east-2"},
        {Service::CloudTrail, "us-west-2", "cloudtrail.us-west-2.amazonaws.com", "us-west-2"},
    };
    for (const auto& c : cases) {
        auto endpoint = resolve_endpoint(c.service, c.region, env_of({}));
        ASSERT_TRUE(endpoint.ok()) << c.host;
        EXPECT_EQ(endpoint->scheme, "https");
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->signing_region, c.signing_region) << c.host;
        EXPECT_FALSE(endpoint->overridden);
    }
}

TEST(Endpoints, OverridesFromTheEnvironment) {
    auto env = env_of({{"AWS_ENDPOINT_URL", "http://127.0.0.1:5000"},
                       {"AWS_ENDPOINT_URL_SSO_OIDC", "https://oidc.local:8443/base/"}});
    auto sts = resolve_endpoint(Service::Sts, "eu-west-1", env);
    ASSERT_TRUE(sts.ok());
    EXPECT_EQ(sts->scheme, "http");
    EXPECT_EQ(sts->host, "127.0.0.1");
    EXPECT_EQ(sts->port, 5000);
    EXPECT_TRUE(sts->overridden);
    EXPECT_EQ(sts->signing_region, "eu-west-1");
    auto iam = resolve_endpoint(Service::Iam, "eu-west-1", env);
    ASSERT_TRUE(iam.ok());
    EXPECT_EQ(iam->signing_region, "us-east-1");
    auto oidc = resolve_endpoint(Service::SsoOidc, "eu-west-1", env);
    ASSERT_TRUE(oidc.ok());
    EXPECT_EQ(oidc->host, "oidc.local");
    EXPECT_EQ(oidc->port, 8443);
    EXPECT_EQ(oidc->base_path, "/base");

    auto bad =
        resolve_endpoint(Service::S3, "eu-west-1", env_of({{"AWS_ENDPOINT_URL_S3", "ftp://x"}}));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().failure_class, FailureClass::Construction);
    for (auto region : {"", "EU-WEST-1", "eu west 1"}) {
        auto invalid = resolve_endpoint(Service::Sts, region, env_of({}));
        ASSERT_FALSE(invalid.ok()) << region;
        EXPECT_EQ(invalid.error().failure_class, FailureClass::Construction);
    }
}

TEST(DateText, ClientRenderingOfAwsTimes) {
    struct Case {
        const char* input;
        const char* text;
    };
    const Case cases[] = {
        {"2024-05-01T12:34:56Z", "2024-05-01T12:34:56Z"},
        {"2024-05-01T12:34:56.12345Z", "2024-05-01T12:34:56.12345Z"},
        {"2024-05-01T12:34:56.500Z", "2024-05-01T12:34:56.5Z"},
        {"2024-05-01T12:34:56.000001Z", "2024-05-01T12:34:56.000001Z"},
        {"2024-05-01T12:34:56.0000009Z", "2024-05-01T12:34:56Z"},
        {"2024-05-01T14:34:56+02:00", "2024-05-01T12:34:56Z"},
        {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_iso8601(c.input);
        ASSERT_TRUE(parsed) << c.input;
        EXPECT_EQ(aws_date_text(*parsed), c.text) << c.input;
    }
    for (auto bad : {"", "2024-05-01", "2024-13-01T00:00:00Z", "2024-05-01T12:34:56Q"})
        EXPECT_FALSE(parse_iso8601(bad)) << bad;
    EXPECT_EQ(aws_date_text(DateTime{253402300800, 0}), "253402300800");  // year 10000
    EXPECT_EQ(aws_date_text(DateTime{-62135596801, 0}), "-62135596801");  // year 0
    EXPECT_EQ(aws_date_text(from_epoch_seconds(1714566896.5)), "2024-05-01T12:34:56.5Z");
}

TEST(Xml, QueryAnswersListsTagsAndBooleans) {
    auto answer = XmlAnswer::parse(
        R"(<GetUserResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/"><GetUserResult>)"
        R"(<User><UserName>a</UserName><Tags><member><Key>k1</Key><Value>v1</Value></member>)"
        R"(<member><Key>k2</Key><Value></Value></member></Tags></User>)"
        R"(<IsTruncated>true</IsTruncated><Count>12</Count></GetUserResult></GetUserResponse>)",
        200);
    ASSERT_TRUE(answer.ok());
    auto result = answer->result();
    EXPECT_EQ(xml_text(xml_child(result, "User"), "UserName"), "a");
    EXPECT_EQ(xml_tags(xml_child(result, "User")), (std::vector<Tag>{{"k1", "v1"}, {"k2", ""}}));
    EXPECT_EQ(xml_bool(result, "IsTruncated"), true);
    EXPECT_EQ(xml_int(result, "Count"), 12);
    EXPECT_FALSE(xml_text(result, "Missing"));
    EXPECT_TRUE(xml_list(result, "Missing").empty());

    auto broken = XmlAnswer::parse("<a><b></a>", 200);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().failure_class, FailureClass::Response);
}

TEST(Xml, QueryBodyEncoding) {
    QueryBody body("CreateUser", "2010-05-08");
    body.add("UserName", "a b+c/d").add_tags("Tags", {{"orvane:managed", "true"}});
    body.add_list("Empty", {});
    EXPECT_EQ(body.text(),
              "Action=CreateUser&Version=2010-05-08&UserName=a+b%2Bc%2Fd"
              "&Tags.member.1.Key=orvane%3Amanaged&Tags.member.1.Value=true");
}

std::string run_python(const std::string& script, const std::string& input) {
    char path[] = "/tmp/orvane-form-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    std::fputs(input.c_str(), file);
    std::fclose(file);
    const std::string command = std::string("/usr/bin/python3 ") + ORVANE_SOURCE_DIR +
                                "/tests/support/" + script + " < " + path;
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        pclose(pipe);
    }
    std::remove(path);
    return output;
}

TEST(Xml, QueryBodyIsByteForByteTheAwsClis) {
    const std::vector<std::pair<std::string, std::string>> members = {
        {"ExternalId", " ext-1 "},
        {"RoleSessionName", " s-1 "},
        {"TokenCode", "  123456\t"},
        {"Plain", "AZaz09-_.~"},
        {"Star", "a*b"},
        {"Slash", "arn:aws:iam::123456789012:mfa/alice"},
        {"Plus", "a+b"},
        {"Equals", "k=v"},
        {"Ampersand", "a&b=c"},
        {"Percent", "100%25"},
        {"Quotes", "'\"`"},
        {"Punctuation", "[{<()>}]!$,;@#^|\\?"},
        {"Latin", "caf\xc3\xa9 \xc3\xa0 la cr\xc3\xa8me"},
        {"NoBreakSpace",
         "a\xc2\xa0"
         "b"},
        {"Cjk", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"Emoji", "\xf0\x9f\x94\x91"},
        {"Controls", "line\nnext\r\x01\x7f"},
        {"Empty", ""},
        {"Name With Blank", "v"},
        {"PolicyDocument", R"({"Version":"2012-10-17","Statement":[]})"},
    };
    // One form per member, after the action and version that every query body starts with.
    std::string input;
    std::vector<std::string> ours;
    for (const auto& [name, value] : members) {
        ours.push_back(QueryBody("AssumeRole", "2011-06-15").add(name, value).text());
        auto form =
            json::Value::array({json::Value::array({"Action", "AssumeRole"}),
                                json::Value::array({"Version", "2011-06-15"}),
                                json::Value::array({json::Value(name), json::Value(value)})});
        input += json::write(form) + "\n";
    }
    const std::string reference = run_python("botocore_form.py", input);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < reference.size();) {
        auto end = reference.find('\n', start);
        if (end == std::string::npos)
            end = reference.size();
        lines.push_back(reference.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), ours.size()) << reference;
    for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], lines[i]) << members[i].first;
}

TEST(ErrorAnswers, CodeAndMessageByProtocol) {
    struct Case {
        const char* name;
        Protocol protocol;
        const char* method;
        long status;
        Headers headers;
        const char* body;
        std::optional<std::string> code;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"query",
         Protocol::Query,
         "POST",
         404,
         {},
         "<ErrorResponse><Error><Type>Sender</Type><Code>NoSuchEntity</Code>"
         "<Message>The user with name x cannot be found.</Message></Error></ErrorResponse>",
         "NoSuchEntity",
         "The user with name x cannot be found."},
        {"query in EC2 form",
         Protocol::Query,
         "POST",
         400,
         {},
         "<Response><Errors><Error><Code>AuthFailure</Code><Message>m</Message></Error></Errors>"
         "</Response>",
         "AuthFailure",
         "m"},
        {"s3",
         Protocol::RestXml,
         "GET",
         404,
         {},
         "<Error><Code>NoSuchBucket</Code><Message>gone</Message></Error>",
         "NoSuchBucket",
         "gone"},
        {"s3 head 404", Protocol::RestXml, "HEAD", 404, {}, "", "NotFound", std::nullopt},
        {"s3 head 403", Protocol::RestXml, "HEAD", 403, {}, "", "Forbidden", std::nullopt},
        {"s3 head 500", Protocol::RestXml, "HEAD", 500, {}, "", std::nullopt, std::nullopt},
        {"json __type",
         Protocol::Json,
         "POST",
         400,
         {},
         R"({"__type":"com.amazonaws.cloudtrail#InvalidTimeRangeException","message":"bad"})",
         "InvalidTimeRangeException",
         "bad"},
        {"json header wins",
         Protocol::RestJson,
         "GET",
         401,
         {{"x-amzn-errortype", "UnauthorizedException:http://internal.amazon.com/"}},
         R"({"__type":"Other","Message":"Session token not found"})",
         "UnauthorizedException",
         "Session token not found"},
        {"oidc",
         Protocol::RestJson,
         "POST",
         400,
         {{"x-amzn-errortype", "AuthorizationPendingException"}},
         R"({"error":"authorization_pending","error_description":"wait"})",
         "AuthorizationPendingException",
         "wait"},
        {"json without a body",
         Protocol::Json,
         "POST",
         400,
         {{"x-amzn-errortype", "ValidationException"}},
         "",
         "ValidationException",
         std::nullopt},
        {"query without a body", Protocol::Query, "POST", 403, {}, "", std::nullopt, std::nullopt},
        {"s3 get without a body", Protocol::RestXml, "GET", 404, {}, "", "NotFound", std::nullopt},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.status = c.status;
        response.headers = c.headers;
        response.body = c.body;
        auto failure = parse_error_response(c.protocol, response, c.method);
        EXPECT_EQ(failure.failure_class, FailureClass::Service) << c.name;
        EXPECT_EQ(failure.code, c.code) << c.name;
        EXPECT_EQ(failure.message, c.message) << c.name;
        EXPECT_EQ(failure.http_status, c.status) << c.name;
    }
}

TEST(ErrorAnswers, ABodyThatIsNotTheProtocolsErrorFormIsUnreadable) {
    struct Case {
        const char* name;
        Protocol protocol;
        long status;
        Headers headers;
        const char* body;
    };
    const Headers typed = {{"x-amzn-errortype", "AccessDeniedException"}};
    const Case cases[] = {
        {"query, proxy text", Protocol::Query, 403, {}, "Forbidden by proxy"},
        {"query, html page", Protocol::Query, 502, {}, "<html><body>bad gateway</body></html>"},
        {"query, json", Protocol::Query, 400, {}, R"({"__type":"AccessDenied"})"},
        {"query, cut short", Protocol::Query, 400, {}, "<ErrorResponse><Error><Code>Acc"},
        {"s3, proxy text", Protocol::RestXml, 403, {}, "Forbidden by proxy"},
        {"s3, xml of another kind", Protocol::RestXml, 404, {}, "<NotAnError/>"},
        {"json 1.1, html page", Protocol::Json, 502, {}, "<html>bad gateway</html>"},
        {"json 1.1, array", Protocol::Json, 400, {}, R"(["AccessDenied"])"},
        {"rest-json, typed header, text body", Protocol::RestJson, 403, typed, "Forbidden"},
        {"rest-json, cut short", Protocol::RestJson, 400, {}, R"({"message":"x)"},
    };
    for (const auto& c : cases) {
        for (const char* method : {"GET", "POST"}) {
            HttpResponse response;
            response.status = c.status;
            response.headers = c.headers;
            response.body = c.body;
            auto failure = parse_error_response(c.protocol, response, method);
            EXPECT_EQ(failure.failure_class, FailureClass::Response) << c.name;
            EXPECT_EQ(failure.http_status, c.status) << c.name;
            EXPECT_FALSE(failure.code) << c.name;
            const AppError error = map_aws_failure("Verifying identity with STS", failure);
            EXPECT_EQ(error.kind(), ErrorKind::Aws) << c.name;
            EXPECT_EQ(error.text(), "ResponseError") << c.name;
            EXPECT_EQ(error.aws_message(),
                      "Verifying identity with STS: AWS returned an unreadable response")
                << c.name;
        }
    }
}

// Text that is not UTF-8 would be stored as it came and make every later read of its row
// fail, so an answer holding such text is unreadable as a whole, in every protocol and in
// answers and error answers alike: raw bytes, in the body or in a header the client reads,
// and character references that name no character (a surrogate, a value past U+10FFFF),
// which the XML reader would write out as bytes that are not UTF-8 either.
TEST(UnreadableText, AnAnswerWhoseTextIsNotUtf8IsUnreadableInEveryProtocol) {
    enum class Shape { Answer, ErrorAnswer };
    struct Case {
        const char* name;
        Protocol protocol;
        Shape shape;
        std::string body;
        Headers headers = {};
    };
    const auto identity = [](const std::string& arn) {
        return "<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">"
               "<GetCallerIdentityResult><Arn>" +
               arn +
               "</Arn><UserId>AIDA</UserId><Account>123456789012</Account>"
               "</GetCallerIdentityResult></GetCallerIdentityResponse>";
    };
    const std::string buckets =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ListAllMyBucketsResult><Buckets><Bucket>"
        "<Name>bad-\xff\xfe</Name><CreationDate>2024-05-01T12:34:56.000Z</CreationDate></Bucket>"
        "</Buckets></ListAllMyBucketsResult>";
    const Case cases[] = {
        {"query, byte 0xFF", Protocol::Query, Shape::Answer,
         identity("arn:aws:iam::123456789012:user/\xff")},
        {"query, cut-off sequence", Protocol::Query, Shape::Answer,
         identity("arn:aws:iam::123456789012:user/\xe2\x82")},
        {"query, overlong form", Protocol::Query, Shape::Answer,
         identity("arn:aws:iam::123456789012:user/\xc0\xaf")},
        {"query, encoded surrogate", Protocol::Query, Shape::Answer,
         identity("arn:aws:iam::123456789012:user/\xed\xa0\x80")},
        {"query, reference to a surrogate", Protocol::Query, Shape::Answer,
         identity("arn:aws:iam::123456789012:user/&#xD800;")},
        {"query, reference past U+10FFFF", Protocol::Query, Shape::Answer,
         identity("arn:aws:iam::123456789012:user/&#x110000;")},
        {"query, attribute", Protocol::Query, Shape::Answer,
         "<GetUserResponse xmlns=\"\xff\"><GetUserResult/></GetUserResponse>"},
        {"query, reference in an attribute", Protocol::Query, Shape::Answer,
         "<GetUserResponse a=\"&#xDC00;\"><GetUserResult/></GetUserResponse>"},
        {"query, comment after the answer", Protocol::Query, Shape::Answer,
         identity("x") + "<!-- \xff -->"},
        {"query, error message", Protocol::Query, Shape::ErrorAnswer,
         "<ErrorResponse><Error><Code>AccessDenied</Code><Message>no \xff</Message></Error>"
         "</ErrorResponse>"},
        {"rest-xml, bucket name", Protocol::RestXml, Shape::Answer, buckets},
        {"rest-xml, versioning status", Protocol::RestXml, Shape::Answer,
         "<VersioningConfiguration><Status>En\xff"
         "abled</Status></VersioningConfiguration>"},
        {"rest-xml, element name", Protocol::RestXml, Shape::Answer,
         "<VersioningConfiguration><St\xff"
         "atus>Enabled</St\xff"
         "atus></VersioningConfiguration>"},
        {"rest-xml, error code", Protocol::RestXml, Shape::ErrorAnswer,
         "<Error><Code>No\xffSuchBucket</Code><Message>gone</Message></Error>"},
        {"json, byte 0xFF", Protocol::Json, Shape::Answer,
         "{\"Events\":[{\"EventName\":\"\xff\"}]}"},
        {"json, escaped lone surrogate", Protocol::Json, Shape::Answer,
         R"({"Events":[{"EventName":"\ud800"}]})"},
        {"json, error message", Protocol::Json, Shape::ErrorAnswer,
         "{\"__type\":\"AccessDeniedException\",\"message\":\"no \xff\"}"},
        {"rest-json, byte 0xFF", Protocol::RestJson, Shape::Answer, "{\"accessToken\":\"\xff\"}"},
        {"rest-json, error message", Protocol::RestJson, Shape::ErrorAnswer,
         "{\"message\":\"\xfe\"}"},
        {"json, error type header",
         Protocol::Json,
         Shape::ErrorAnswer,
         R"({"__type":"ThrottlingException","message":"slow down"})",
         {{"x-amzn-errortype", "ThrottlingException\xff\xfe"}}},
        {"rest-json, error type header without a body",
         Protocol::RestJson,
         Shape::ErrorAnswer,
         "",
         {{"x-amzn-errortype", "\xff\xfe"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponse response;
        response.status = c.shape == Shape::Answer ? 200 : 403;
        response.headers = c.headers;
        response.body = c.body;
        AwsFailure failure;
        if (c.shape == Shape::ErrorAnswer) {
            failure = parse_error_response(c.protocol, response, "POST");
        } else if (c.protocol == Protocol::Query || c.protocol == Protocol::RestXml) {
            auto answer = XmlAnswer::parse(c.body, 200);
            if (answer.ok()) {
                ADD_FAILURE() << "the answer reads";
                continue;
            }
            failure = answer.error();
        } else {
            auto answer = parse_json_answer(response);
            if (answer.ok()) {
                ADD_FAILURE() << "the answer reads";
                continue;
            }
            failure = answer.error();
        }
        EXPECT_EQ(failure.failure_class, FailureClass::Response);
        EXPECT_FALSE(failure.code);
        const AppError error = map_aws_failure("Listing S3 buckets", failure);
        EXPECT_EQ(error.kind(), ErrorKind::Aws);
        EXPECT_EQ(error.text(), "ResponseError");
        EXPECT_EQ(error.aws_message(), "Listing S3 buckets: AWS returned an unreadable response");
    }

    // Text beyond ASCII that is UTF-8, written out or as references, still reads.
    auto fine =
        XmlAnswer::parse(identity("arn:aws:iam::123456789012:user/caf\xc3\xa9-&#x1F600;"), 200);
    ASSERT_TRUE(fine.ok()) << fine.error().description;
    EXPECT_EQ(xml_text(fine->result(), "Arn"),
              "arn:aws:iam::123456789012:user/caf\xc3\xa9-\xf0\x9f\x98\x80");
}

TEST(Retries, ThrottlingCodesByExactName) {
    for (auto code : {"Throttling", "ThrottlingException", "RequestLimitExceeded", "SlowDown",
                      "TooManyRequestsException", "RequestThrottledException"})
        EXPECT_TRUE(is_throttling_code(code)) << code;
    for (auto code : {"throttling", "LimitExceeded", "SlowDownException", "", "AccessDenied"})
        EXPECT_FALSE(is_throttling_code(code)) << code;
}

TEST(Retries, MaxAttemptsFromTheEnvironment) {
    EXPECT_EQ(RetryConfig::standard(env_of({})).max_attempts, 3);
    EXPECT_EQ(RetryConfig::standard(env_of({{"AWS_MAX_ATTEMPTS", "5"}})).max_attempts, 5);
    EXPECT_EQ(RetryConfig::standard(env_of({{"AWS_MAX_ATTEMPTS", "0"}})).max_attempts, 3);
    EXPECT_EQ(RetryConfig::standard(env_of({{"AWS_MAX_ATTEMPTS", "x"}})).max_attempts, 3);
}

}  // namespace
}  // namespace orvane::aws
