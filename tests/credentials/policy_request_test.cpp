#include "credentials/policy_request.hpp"

#include <gtest/gtest.h>

#include "credentials/policy_fixtures.hpp"

namespace orvane::credentials {
namespace {

using testing_policy::bucket;
using testing_policy::config;
using testing_policy::parse_or_die;

struct ReaderCase {
    std::string_view input;
    // The record written back as compact text, or empty when the reader must refuse.
    std::string_view written;
    // The start of the reader's message when it refuses.
    std::string_view error = {};
};

TEST(PolicyRequestReader, ReadsDefaultsTemplateFormsAndArrayFormOrRefusesWithItsMessage) {
    const ReaderCase cases[] = {
        {R"({"buckets":[{"name":"b"}],"actions":["a"]})",
         R"({"template":null,"buckets":[{"name":"b","prefixes":[]}],"actions":["a"],"requireTls":false,"sourceIps":[],"denyGuardrails":false})"},
        {R"({"extra":{"deep":[1,2]},"denyGuardrails":true,"actions":[],"buckets":[],"template":null,"requireTls":true,"sourceIps":["x"]})",
         R"({"template":null,"buckets":[],"actions":[],"requireTls":true,"sourceIps":["x"],"denyGuardrails":true})"},
        {R"({"template":"read_write","buckets":[{"name":" b ","prefixes":["p/"," q"],"x":1}],"actions":[" a"]})",
         R"({"template":"read_write","buckets":[{"name":" b ","prefixes":["p/"," q"]}],"actions":[" a"],"requireTls":false,"sourceIps":[],"denyGuardrails":false})"},
        {R"({"template":{"read_write":null},"buckets":[],"actions":[]})",
         R"({"template":"read_write","buckets":[],"actions":[],"requireTls":false,"sourceIps":[],"denyGuardrails":false})"},
        {R"({"template":{"custom":null},"buckets":[],"actions":[]})",
         R"({"template":"custom","buckets":[],"actions":[],"requireTls":false,"sourceIps":[],"denyGuardrails":false})"},
        // The array form: members in declaration order, the last three may be left off.
        {R"([null,[["b"],["c",["p/"]]],["a"]])",
         R"({"template":null,"buckets":[{"name":"b","prefixes":[]},{"name":"c","prefixes":["p/"]}],"actions":["a"],"requireTls":false,"sourceIps":[],"denyGuardrails":false})"},
        {R"(["upload_only",[{"name":"b"}],["a"],true,["1.2.3.4"],true])",
         R"({"template":"upload_only","buckets":[{"name":"b","prefixes":[]}],"actions":["a"],"requireTls":true,"sourceIps":["1.2.3.4"],"denyGuardrails":true})"},

        {R"({"buckets":[]})", "", "missing field `actions`"},
        {R"({"actions":[]})", "", "missing field `buckets`"},
        {R"({"buckets":[{"prefixes":[]}],"actions":[]})", "", "missing field `name`"},
        {R"({"buckets":[],"buckets":[],"actions":[]})", "", "duplicate field `buckets`"},
        {R"({"buckets":[{"name":"a","name":"b"}],"actions":[]})", "", "duplicate field `name`"},
        {R"({"template":"Read_Only","buckets":[],"actions":[]})", "",
         "unknown variant `Read_Only`, expected one of `read_only`, `upload_only`, `read_write`, "
         "`read_write_delete`, `custom`"},
        {R"({"template":{"read_write":1},"buckets":[],"actions":[]})", "",
         "invalid type: integer `1`"},
        {R"({"template":{},"buckets":[],"actions":[]})", "",
         "invalid value: map, expected map with a single key"},
        {R"({"template":{"read_only":null,"custom":null},"buckets":[],"actions":[]})", "",
         "invalid value: map, expected map with a single key"},
        {R"({"template":5,"buckets":[],"actions":[]})", "",
         "invalid type: integer `5`, expected string or map"},
        {R"({"template":{"bogus":null},"buckets":[],"actions":[]})", "", "unknown variant `bogus`"},
        {R"({"requireTls":null,"buckets":[],"actions":[]})", "", "invalid type: null"},
        {R"({"denyGuardrails":"true","buckets":[],"actions":[]})", "", "invalid type: string"},
        {R"({"sourceIps":null,"buckets":[],"actions":[]})", "", "invalid type: null"},
        {R"({"buckets":[],"actions":"s3:GetObject"})", "", "invalid type: string"},
        {R"({"buckets":[{"name":"b","prefixes":[1]}],"actions":[]})", "",
         "invalid type: integer `1`"},
        {R"({"buckets":["b"],"actions":[]})", "", "invalid type: string"},
        {R"(["custom",[],[],false,[],false,1])", "", "invalid length"},
        {R"("read_only")", "", "invalid type: string"},
    };
    for (const auto& c : cases) {
        auto result = parse_policy_config_json(parse_or_die(c.input));
        if (c.written.empty()) {
            ASSERT_FALSE(result.ok()) << c.input;
            EXPECT_TRUE(result.error().message.starts_with(c.error))
                << c.input << "\n  got: " << result.error().message;
        } else {
            ASSERT_TRUE(result.ok()) << c.input << "\n  got: " << result.error().describe();
            EXPECT_EQ(store::write_policy_config_text(result.value()), c.written) << c.input;
        }
    }
}

TEST(PolicyRequestReader, ExtraArrayElementsAskForFewerElements) {
    auto result = parse_policy_config_json(parse_or_die(R"(["custom",[],[],false,[],false,1])"));
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message.find("fewer elements in array"), std::string::npos)
        << result.error().message;
}

TEST(PolicyRequestReader, ArrayFormNeedsTemplateBucketsAndActions) {
    for (std::string_view input : {R"([])", R"([null])", R"([null,[]])"})
        EXPECT_FALSE(parse_policy_config_json(parse_or_die(input)).ok()) << input;
}

TEST(PolicyRequestReader, PartsReadOnTheirOwn) {
    auto t = read_policy_template(parse_or_die("null"));
    ASSERT_TRUE(t.ok());
    EXPECT_FALSE(t.value().has_value());
    t = read_policy_template(parse_or_die(R"({"read_write_delete":null})"));
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value(), store::PolicyTemplate::ReadWriteDelete);

    auto scopes = read_bucket_scope(parse_or_die(R"([{"name":"b1","prefixes":["a/"]},["b2"]])"));
    ASSERT_TRUE(scopes.ok());
    EXPECT_EQ(scopes.value(),
              (std::vector<store::BucketScope>{bucket("b1", {"a/"}), bucket("b2")}));
}

struct NameCase {
    std::string_view name;
    std::string_view message;  // empty: valid
};

TEST(BucketNameRules, FirstFailingRuleDecidesInOrder) {
    const NameCase cases[] = {
        {"abc", ""},
        {"my-bucket.logs-2024", ""},
        {"ab", "Bucket name 'ab' must be between 3 and 63 characters."},
        {"", "Bucket name '' must be between 3 and 63 characters."},
        {std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), ""},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "Bucket name 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' must be "
         "between 3 and 63 characters."},
        // Nothing is lower-cased; the length rule comes before the character rule.
        {"My-Bucket",
         "Bucket name 'My-Bucket' may only contain lowercase letters, digits, hyphens and dots."},
        {"A", "Bucket name 'A' must be between 3 and 63 characters."},
        {"b\xC3\xA9t",
         "Bucket name 'b\xC3\xA9t' may only contain lowercase letters, digits, hyphens and dots."},
        {"a_b", "Bucket name 'a_b' may only contain lowercase letters, digits, hyphens and dots."},
        {" abc",
         "Bucket name ' abc' may only contain lowercase letters, digits, hyphens and dots."},
        {"-logs", "Bucket name '-logs' must start and end with a letter or digit."},
        {"logs.", "Bucket name 'logs.' must start and end with a letter or digit."},
        {"a..b", "Bucket name 'a..b' contains an invalid dot/hyphen sequence."},
        {"a.-b", "Bucket name 'a.-b' contains an invalid dot/hyphen sequence."},
        {"a-.b", "Bucket name 'a-.b' contains an invalid dot/hyphen sequence."},
        {"a--b", ""},
        {"192.168.1.1", "Bucket names must not look like IP addresses."},
        {"010.1.1.1", "Bucket names must not look like IP addresses."},
        {"0.0.0.0", "Bucket names must not look like IP addresses."},
        {"256.1.1.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"1.2.3.a", ""},
        {"xn--abc", "Bucket name 'xn--abc' uses a reserved prefix."},
        {"sthree-data", "Bucket name 'sthree-data' uses a reserved prefix."},
        {"amzn-s3-demo-bucket", "Bucket name 'amzn-s3-demo-bucket' uses a reserved prefix."},
        {"logs-s3alias", "Bucket name 'logs-s3alias' uses a reserved suffix."},
        {"logs--ol-s3", "Bucket name 'logs--ol-s3' uses a reserved suffix."},
        {"data.mrap", "Bucket name 'data.mrap' uses a reserved suffix."},
        {"data--x-s3", "Bucket name 'data--x-s3' uses a reserved suffix."},
        {"xn--x-s3alias", "Bucket name 'xn--x-s3alias' uses a reserved prefix."},
    };
    for (const auto& c : cases) {
        Status status = validate_bucket_name(c.name);
        if (c.message.empty()) {
            EXPECT_TRUE(status.ok()) << c.name << ": " << status.error().text();
        } else {
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_EQ(status.error().kind(), ErrorKind::Validation);
            EXPECT_EQ(status.error().text(), c.message);
        }
    }
}

struct IpCase {
    std::string_view entry;
    std::string_view normalized;  // empty when refused
    std::string_view message = {};
};

TEST(SourceIpNormalisation, GivesCanonicalCidrTextOrTheMessage) {
    const IpCase cases[] = {
        {"10.0.0.1", "10.0.0.1/32"},
        {"  10.0.0.1\t", "10.0.0.1/32"},
        {"10.0.0.1/32", "10.0.0.1/32"},
        {"10.0.0.5/24", "10.0.0.5/24"},  // host bits stay as typed
        {"0.0.0.0/0", "0.0.0.0/0"},
        {"203.0.113.7/08", "203.0.113.7/8"},
        {"2001:DB8:0:0::1", "2001:db8::1/128"},
        {"2001:db8::/32", "2001:db8::/32"},
        {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8::1:0:0:1/128"},  // first longest run
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1/128"},  // one zero group stays
        {"2001:db8:0:0:1:0:0:0", "2001:db8:0:0:1::/128"},      // the longer run wins
        {"::", "::/128"},
        {"::1", "::1/128"},
        {"::0102:0304", "::102:304/128"},  // not written in the deprecated compatible form
        {"::FFFF:192.0.2.1", "::ffff:192.0.2.1/128"},
        {"::ffff:c000:0201/96", "::ffff:192.0.2.1/96"},
        {"fe80::1:0:0:0:0/10", "fe80:0:0:1::/10"},
        {"\xE3\x80\x80"
         "192.168.0.1"
         "\xC2\xA0",
         "192.168.0.1/32"},  // Unicode white space

        {"", "", "Source IP entries cannot be empty."},
        {" \t ", "", "Source IP entries cannot be empty."},
        {"10.0.0.0/33", "", "'10.0.0.0/33' is not a valid CIDR block."},
        {"::/129", "", "'::/129' is not a valid CIDR block."},
        {"10.0.0.0/", "", "'10.0.0.0/' is not a valid CIDR block."},
        {"/24", "", "'/24' is not a valid CIDR block."},
        {"10.0.0.0/2/4", "", "'10.0.0.0/2/4' is not a valid CIDR block."},
        {"10.0.0.0/-1", "", "'10.0.0.0/-1' is not a valid CIDR block."},
        {"10.0.0.0/+8", "", "'10.0.0.0/+8' is not a valid CIDR block."},
        {"10.0.0.0 /8", "", "'10.0.0.0 /8' is not a valid CIDR block."},
        {"300.1.1.1/8", "", "'300.1.1.1/8' is not a valid CIDR block."},
        {"10.0.0.256", "", "'10.0.0.256' is not a valid IP address."},
        {"10.0.0", "", "'10.0.0' is not a valid IP address."},
        {"localhost", "", "'localhost' is not a valid IP address."},
        {"fe80::1%eth0", "", "'fe80::1%eth0' is not a valid IP address."},
        {"1:2:3:4:5:6:7:8:9", "", "'1:2:3:4:5:6:7:8:9' is not a valid IP address."},
        {std::string_view("10.0.0.1\0x", 10), "",
         std::string_view("'10.0.0.1\0x' is not a valid IP address.", 39)},
    };
    for (const auto& c : cases) {
        auto result = normalize_source_ip(c.entry);
        if (c.normalized.empty()) {
            ASSERT_FALSE(result.ok()) << c.entry << " gave " << result.value();
            EXPECT_EQ(result.error().kind(), ErrorKind::Validation);
            EXPECT_EQ(result.error().text(), c.message);
        } else {
            ASSERT_TRUE(result.ok()) << c.entry << ": " << result.error().text();
            EXPECT_EQ(result.value(), c.normalized) << c.entry;
        }
    }
}

TEST(SourceIpNormalisation, EqualAddressesGiveEqualTexts) {
    const std::string_view spellings[] = {"2001:db8::1", "2001:0DB8::0:1", "2001:db8:0:0:0:0:0:1",
                                          "2001:db8::1/128"};
    for (auto s : spellings) EXPECT_EQ(normalize_source_ip(s).value(), "2001:db8::1/128") << s;
}

TEST(ObjectResourceArn, WholeBucketOrOnePerPrefixInOrder) {
    EXPECT_EQ(object_resource_arn(bucket("logs")),
              (std::vector<std::string>{"arn:aws:s3:::logs/*"}));
    EXPECT_EQ(object_resource_arn(bucket("b1", {"a/", "x/"})),
              (std::vector<std::string>{"arn:aws:s3:::b1/a/*", "arn:aws:s3:::b1/x/*"}));
}

TEST(PolicySummary, LinesInOrderWithDescriptionsAndTheClosingLine) {
    const std::string closing =
        "Effective access can still be reduced by bucket policies, SCPs, permission boundaries or "
        "KMS key policies, and expanded by other policies attached to the IAM user.";

    auto plain = config({bucket("logs")}, {"s3:GetObject", "s3:ListBucket"});
    EXPECT_EQ(
        summarize_policy_config(plain),
        (std::vector<std::string>{
            "In the whole bucket 'logs': Download objects, List objects in the bucket.", closing}));

    auto full = config({bucket("b1", {"a/", "x/"}), bucket("b2")}, {"s3:PutObject", "s3:Custom"});
    full.require_tls = true;
    full.source_ips = {"10.0.0.1/32", "2001:db8::/32"};
    full.deny_guardrails = true;
    EXPECT_EQ(
        summarize_policy_config(full),
        (std::vector<std::string>{
            "In bucket 'b1' under prefix(es) 'a/', 'x/': Upload or overwrite objects, s3:Custom.",
            "In the whole bucket 'b2': Upload or overwrite objects, s3:Custom.",
            "Requests must use TLS (aws:SecureTransport).",
            "Requests must originate from: 10.0.0.1/32, 2001:db8::/32.",
            "Explicit Deny guardrails block S3 access outside this scope regardless of other "
            "policies.",
            closing}));
}

}  // namespace
}  // namespace orvane::credentials
