/*
 * Tests build_policy_document, which validates a PolicyConfig, normalises it and renders an IAM
 * policy. The result carries the compact and pretty text, a hash, capability lines, warnings, the
 * normalised config and a size in counted characters. Expected documents come from the shared
 * fixtures and are compared byte for byte. Hashes are pinned because stored hashes are compared
 * with fresh ones. Further tests pin the order of the validation checks through the first refusal
 * message, the 6144-character limit, the character counting rule, and the helpers
 * build_allow_statement and scope_resources.
 */
#include "credentials/policy_document.hpp"

#include <gtest/gtest.h>

#include "credentials/policy_expected_documents.hpp"
#include "credentials/policy_fixtures.hpp"
#include "credentials/policy_hash.hpp"
#include "credentials/s3_actions.hpp"

namespace orvane::credentials {
namespace {

using namespace testing_policy;

// The last capability line in both worked examples, after any restriction lines.
const std::string kClosingLine =
    "Effective access can still be reduced by bucket policies, SCPs, permission boundaries or KMS "
    "key policies, and expanded by other policies attached to the IAM user.";
// When several warnings apply they come in this order: guardrails, source IP, then prefix listing.
const std::string kGuardrailWarning =
    "Deny guardrails block every S3 action outside the selected buckets/prefixes for this IAM "
    "user, including s3:ListAllMyBuckets, even if another policy allows it.";
const std::string kSourceIpWarning =
    "Source IP restrictions apply to the address AWS observes (NAT or proxy egress address). "
    "Requests through VPC endpoints do not carry a public source IP and will be denied unless "
    "aws:SourceVpce conditions are added manually.";
// Raised when a listing action is granted on a prefixed bucket; s3:ListBucketVersions counts as
// listing too.
const std::string kPrefixListWarning =
    "Prefix-restricted listing requires clients to pass the prefix parameter; listing the bucket "
    "root will be denied.";
// Raised when s3:GetObject is granted with no listing action. s3:GetObjectVersion alone does not
// raise it, and s3:ListBucketVersions silences it.
const std::string kNoListWarning =
    "Without s3:ListBucket the credential can read objects by exact key but cannot list the "
    "bucket; some SDK helpers (exists checks, directory listings) will fail.";

// The worked request has an untrimmed bucket name, a repeated prefix and an untrimmed action, so
// rendering has to trim, sort and remove duplicates.
store::PolicyConfig example_request() {
    store::PolicyConfig c =
        config({bucket(" reports-prod ", {"2024/", "2023/", "2024/"}), bucket("assets-cdn")},
               {"s3:ListBucket", " s3:GetObject"});
    c.template_ = store::PolicyTemplate::ReadOnly;
    c.require_tls = true;
    return c;
}

// Records a failure with the refusal text instead of aborting, and returns an empty preview so the
// caller's later expectations fail rather than crash.
PolicyPreview build_ok(store::PolicyConfig c) {
    auto result = build_policy_document(std::move(c));
    if (!result.ok())
        ADD_FAILURE() << "refused: " << result.error().text();
    return result.ok() ? std::move(result).value() : PolicyPreview{};
}

TEST(PolicyDocument, WorkedExampleRendersByteForByte) {
    const PolicyPreview preview = build_ok(example_request());
    EXPECT_EQ(preview.document, kExampleCompact);
    // Byte length and counted size agree here, 802 each. They differ only when the document holds
    // white space or multi-byte characters, as tested further down.
    EXPECT_EQ(preview.document.size(), 802u);
    EXPECT_EQ(preview.size_chars, 802u);
    EXPECT_EQ(preview.document_pretty, kExamplePretty);
    EXPECT_EQ(
        store::write_policy_config_text(preview.config),
        R"({"template":"read_only","buckets":[{"name":"assets-cdn","prefixes":[]},{"name":"reports-prod","prefixes":["2023/","2024/"]}],"actions":["s3:GetObject","s3:ListBucket"],"requireTls":true,"sourceIps":[],"denyGuardrails":false})");
    EXPECT_EQ(preview.warnings, std::vector<std::string>{kPrefixListWarning});
    EXPECT_EQ(
        preview.capabilities,
        (std::vector<std::string>{
            "In the whole bucket 'assets-cdn': Download objects, List objects in the bucket.",
            "In bucket 'reports-prod' under prefix(es) '2023/', '2024/': Download objects, List "
            "objects in the bucket.",
            "Requests must use TLS (aws:SecureTransport).", kClosingLine}));
    // SHA-256 of the canonical text of this document; stored hashes depend on it not moving.
    EXPECT_EQ(preview.hash, "eebcb059cd571e6915eeb276c2c8dc301729931066c20de7c0e36350d9a00d2e");
}

// A bare address is normalised to /32 and both new warnings lead the list. The IP and guardrail
// capability lines go just before the closing line.
TEST(PolicyDocument, WorkedExampleWithSourceIpAndGuardrails) {
    store::PolicyConfig c = example_request();
    c.source_ips = {"203.0.113.7"};
    c.deny_guardrails = true;
    const PolicyPreview preview = build_ok(c);
    EXPECT_EQ(preview.document, kExampleGuardedCompact);
    EXPECT_EQ(preview.document.size(), 1683u);
    EXPECT_EQ(preview.size_chars, 1683u);
    EXPECT_EQ(preview.config.source_ips, std::vector<std::string>{"203.0.113.7/32"});
    EXPECT_EQ(preview.warnings,
              (std::vector<std::string>{kGuardrailWarning, kSourceIpWarning, kPrefixListWarning}));
    ASSERT_EQ(preview.capabilities.size(), 6u);
    EXPECT_EQ(preview.capabilities[3], "Requests must originate from: 203.0.113.7/32.");
    EXPECT_EQ(preview.capabilities[4],
              "Explicit Deny guardrails block S3 access outside this scope regardless of other "
              "policies.");
    EXPECT_EQ(preview.capabilities[5], kClosingLine);
}

// template_actions supplies each template's action set. The template id itself only passes through
// into the returned config.
TEST(PolicyDocument, EachTemplateActionSetRendersItsDocument) {
    struct Case {
        store::PolicyTemplate id;
        std::string_view expected;
        std::string_view hash;  // frozen: stored hashes are compared with fresh ones
    };
    const Case cases[] = {
        {store::PolicyTemplate::ReadOnly, kReadOnlyDocument,
         "5ed4fd2459ba19271b0179198572d57aba0dfacab5cca056f4c820459b21b1df"},
        {store::PolicyTemplate::UploadOnly, kUploadOnlyDocument,
         "dc44f26881f24c646eb166e42df9ff2963261f0da5c2e5a4df28789839976f7c"},
        {store::PolicyTemplate::ReadWrite, kReadWriteDocument,
         "614b7ba1115d34bcacb2b390126faa795ff77ddc54fa790915ec1aeebd457b4d"},
        {store::PolicyTemplate::ReadWriteDelete, kReadWriteDeleteDocument,
         "cd7d55fe34ced16ca43859952ba953708ff847741e6892b111b21203864ceed1"},
    };
    for (const auto& c : cases) {
        auto actions = template_actions(c.id);
        store::PolicyConfig request =
            config({bucket("logs-bucket", {"app/"}), bucket("data-bucket")},
                   std::vector<std::string>(actions.begin(), actions.end()));
        request.template_ = c.id;
        request.deny_guardrails = true;
        const PolicyPreview preview = build_ok(request);
        EXPECT_EQ(preview.document, c.expected) << store::policy_template_name(c.id);
        EXPECT_EQ(preview.hash, c.hash) << store::policy_template_name(c.id);
        EXPECT_EQ(preview.config.template_, c.id);
    }
}

// Repeated and untrimmed prefixes and actions, three buckets of which two are prefixed, TLS, a
// source IP and guardrails. Together these make every kind of statement appear, and the prefixed
// scopes are numbered in order.
TEST(PolicyDocument, EveryStatementRowInOrderWithNumberedPrefixedScopes) {
    store::PolicyConfig request = config({bucket("zeta-bucket", {"b/", " a/", "b/"}),
                                          bucket("alpha-bucket"), bucket("mid-bucket", {"x/"})},
                                         {"s3:GetObjectTagging", " s3:GetBucketLocation",
                                          "s3:ListBucketVersions", "s3:GetBucketLocation"});
    request.require_tls = true;
    request.source_ips = {" 10.0.0.0/8 "};
    request.deny_guardrails = true;
    const PolicyPreview preview = build_ok(request);
    EXPECT_EQ(preview.document, kEveryRowDocument);
    EXPECT_EQ(preview.hash, "e5d097a0a447d5a5f17b9a69af73b81a09b57578fc4721f7662406edceba5380");
    // No s3:ListBucket but a list action, and no s3:GetObject: only the restriction warnings.
    EXPECT_EQ(preview.warnings,
              (std::vector<std::string>{kGuardrailWarning, kSourceIpWarning, kPrefixListWarning}));
}

// Reparsing the pretty text and writing it compactly gives back the compact document, so the two
// forms differ only in layout.
TEST(PolicyDocument, PrettyTextIsTheSameDocumentIndentedTwoSpaces) {
    const PolicyPreview preview = build_ok(example_request());
    auto reparsed = json::parse(preview.document_pretty);
    ASSERT_TRUE(reparsed.ok());
    EXPECT_EQ(json::write(reparsed.value()), preview.document);
    EXPECT_FALSE(preview.document_pretty.ends_with("\n"));
}

// Order, surrounding white space (tabs included) and repeats in buckets, prefixes and actions are
// all normalised away before rendering.
TEST(PolicyDocument, RequestsThatDifferInOrderBlanksOrRepeatsGiveOneDocument) {
    const PolicyPreview first = build_ok(
        config({bucket("b-two", {"y/", "x/"}), bucket("b-one")}, {"s3:PutObject", "s3:GetObject"}));
    const PolicyPreview second =
        build_ok(config({bucket("b-one"), bucket("\tb-two ", {" x/", "y/", "x/ "})},
                        {" s3:GetObject", "s3:PutObject ", "s3:GetObject"}));
    EXPECT_EQ(first.document, second.document);
    EXPECT_EQ(first.hash, second.hash);
    EXPECT_EQ(first.config, second.config);
}

// The ReadOnly label does not restrict actions: s3:PutObject is rendered as requested, and the
// label is kept in the returned config.
TEST(PolicyDocument, TemplateIsOnlyALabel) {
    store::PolicyConfig request = config({bucket("uploads")}, {"s3:PutObject"});
    request.template_ = store::PolicyTemplate::ReadOnly;
    const PolicyPreview preview = build_ok(request);
    EXPECT_EQ(
        preview.document,
        R"({"Version":"2012-10-17","Statement":[{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:PutObject"],"Resource":["arn:aws:s3:::uploads/*"]}]})");
    EXPECT_EQ(preview.config.template_, store::PolicyTemplate::ReadOnly);
}

TEST(PolicyDocument, RestrictionsWithoutGuardrailsStayInsideAllowStatements) {
    store::PolicyConfig request =
        config({bucket("data-bucket"), bucket("logs-bucket", {"a/"})}, {"s3:ListBucket"});
    const PolicyPreview plain = build_ok(request);
    EXPECT_EQ(
        plain.document,
        R"({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::data-bucket"]},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::logs-bucket"],"Condition":{"StringLike":{"s3:prefix":["a/*"]}}}]})");

    request.require_tls = true;
    request.source_ips = {"10.1.2.3"};
    const PolicyPreview restricted = build_ok(request);
    // TLS and a source IP on their own add no Deny statement; only deny_guardrails does.
    EXPECT_EQ(restricted.document.find("\"Deny\""), std::string::npos);

    request.require_tls = false;
    request.source_ips = {};
    request.deny_guardrails = true;
    const PolicyPreview guarded = build_ok(request);
    EXPECT_TRUE(guarded.document.ends_with(
        R"({"Sid":"DenyOutsideManagedScope","Effect":"Deny","Action":"s3:*","NotResource":["arn:aws:s3:::data-bucket","arn:aws:s3:::data-bucket/*","arn:aws:s3:::logs-bucket","arn:aws:s3:::logs-bucket/a/*"]},{"Sid":"DenyListOutsidePrefix1","Effect":"Deny","Action":["s3:ListBucket"],"Resource":"arn:aws:s3:::logs-bucket","Condition":{"StringNotLike":{"s3:prefix":["a/*"]}}}]})"))
        << guarded.document;
}

TEST(PolicyDocument, PrefixedScopesKeepTheirNumberWhenTheirStatementsAreAbsent) {
    // Only a metadata action: rows 4 and 6 are absent, row 5 still counts scope by scope.
    const PolicyPreview preview = build_ok(
        config({bucket("b-one", {"a/"}), bucket("b-two", {"c/"})}, {"s3:GetBucketVersioning"}));
    // b-two is the second prefixed scope, so its metadata statement ends in 2.
    EXPECT_NE(preview.document.find("\"ReadPrefixedBucketMetadata2\""), std::string::npos);
    EXPECT_EQ(preview.document.find("ListPrefixedBucket"), std::string::npos);
}

// prefixed gives the single bucket one prefix. expected is the whole warnings list in order.
struct WarningCase {
    std::vector<std::string> actions;
    bool prefixed;
    std::vector<std::string> expected;
};

TEST(PolicyDocument, WarningsFollowTheActionGroups) {
    const WarningCase cases[] = {
        {{"s3:ListBucketVersions", "s3:GetObject"}, false, {}},
        {{"s3:GetObject"}, false, {kNoListWarning}},
        {{"s3:GetObject"}, true, {kNoListWarning}},
        {{"s3:PutObject"}, false, {}},
        {{"s3:ListBucket"}, true, {kPrefixListWarning}},
        {{"s3:ListBucket", "s3:GetObject"}, false, {}},
        {{"s3:GetObjectVersion"}, false, {}},
    };
    for (const auto& c : cases) {
        auto scope = c.prefixed ? bucket("data-bucket", {"p/"}) : bucket("data-bucket");
        // The first action names the case in failure messages.
        EXPECT_EQ(build_ok(config({scope}, c.actions)).warnings, c.expected) << c.actions.front();
    }
}

struct RefusalCase {
    std::string_view what;
    store::PolicyConfig request;
    std::string message;
};

// A valid one-bucket request in which only source_ips varies, so any refusal comes from the IP
// checks.
store::PolicyConfig with_ips(std::vector<std::string> ips) {
    store::PolicyConfig c = config({bucket("data-bucket")}, {"s3:GetObject"});
    c.source_ips = std::move(ips);
    return c;
}

// Entry i becomes 10.0.(i/200).(i%200), so every index gives a different address; for example i =
// 201 gives 10.0.1.1.
std::vector<std::string> distinct_ips(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200));
    return out;
}

// Checks run in a fixed order and the first failing one is reported. Buckets must be present, then
// each bucket in turn is checked for name, repeat and prefixes, then actions for presence and
// support. Source IP entries come next, each one checked before the count.
TEST(PolicyDocument, RefusesWithTheFirstFailingCheckInOrder) {
    // 512 'p's is the longest prefix accepted, so appending one character shows which check comes
    // next.
    const std::string long_prefix(512, 'p');
    std::vector<std::string> fifty_one = distinct_ips(51);
    // 51 distinct entries are one over the limit. The copy with a malformed 52nd entry is refused
    // for that entry, not for the count.
    std::vector<std::string> fifty_one_then_bad = fifty_one;
    fifty_one_then_bad.push_back("bad");

    // Within one prefix the order is: empty after trimming, leading slash, wildcard, policy
    // variable "${", length over 512, then control characters (C0, DEL and C1).
    const RefusalCase cases[] = {
        {"no buckets before no actions", config({}, {}), "Select at least one bucket."},
        {"bucket name trimmed before its check", config({bucket("   ")}, {"s3:GetObject"}),
         "Bucket name '' must be between 3 and 63 characters."},
        {"first bad name", config({bucket("Good"), bucket("ab")}, {"s3:GetObject"}),
         "Bucket name 'Good' may only contain lowercase letters, digits, hyphens and dots."},
        {"repeat after trimming",
         config({bucket(" reports-prod "), bucket("reports-prod")}, {"s3:GetObject"}),
         "Bucket 'reports-prod' is listed more than once."},
        {"repeat before a later bad name",
         config({bucket("data-bucket"), bucket("data-bucket"), bucket("AB")}, {"s3:GetObject"}),
         "Bucket 'data-bucket' is listed more than once."},
        {"prefix of a bucket before the next bucket's name",
         config({bucket("data-bucket", {"/x"}), bucket("AB")}, {"s3:GetObject"}),
         "Prefixes must not start with '/'. S3 keys have no leading slash."},
        {"blank prefix", config({bucket("data-bucket", {" \t"})}, {"s3:GetObject"}),
         "Prefix restrictions cannot be empty. Remove the prefix to allow the whole bucket."},
        {"slash after trimming", config({bucket("data-bucket", {" /logs"})}, {"s3:GetObject"}),
         "Prefixes must not start with '/'. S3 keys have no leading slash."},
        {"slash before wildcard", config({bucket("data-bucket", {"/a*"})}, {"s3:GetObject"}),
         "Prefixes must not start with '/'. S3 keys have no leading slash."},
        {"star", config({bucket("data-bucket", {"a*"})}, {"s3:GetObject"}),
         "Prefixes must not contain wildcard characters ('*' or '?')."},
        {"question mark before variable",
         config({bucket("data-bucket", {"a?${x}"})}, {"s3:GetObject"}),
         "Prefixes must not contain wildcard characters ('*' or '?')."},
        {"policy variable",
         config({bucket("data-bucket", {"a${aws:username}/"})}, {"s3:GetObject"}),
         "Prefixes must not contain policy variables."},
        {"variable before length",
         config({bucket("data-bucket", {long_prefix + "${"})}, {"s3:GetObject"}),
         "Prefixes must not contain policy variables."},
        {"513 characters", config({bucket("data-bucket", {long_prefix + "q"})}, {"s3:GetObject"}),
         "Prefixes must be at most 512 characters."},
        {"length before control",
         config({bucket("data-bucket", {long_prefix + "\x01"})}, {"s3:GetObject"}),
         "Prefixes must be at most 512 characters."},
        {"C0 control",
         config({bucket("data-bucket", {"a\x01"
                                        "b"})},
                {"s3:GetObject"}),
         "Prefixes must not contain control characters."},
        {"DEL", config({bucket("data-bucket", {"a\x7f"})}, {"s3:GetObject"}),
         "Prefixes must not contain control characters."},
        {"C1 control inside",
         config({bucket("data-bucket", {"a\xC2\x85"
                                        "b"})},
                {"s3:GetObject"}),
         "Prefixes must not contain control characters."},
        {"C1 control at the end", config({bucket("data-bucket", {"a\xC2\x9F"})}, {"s3:GetObject"}),
         "Prefixes must not contain control characters."},
        {"no actions", config({bucket("data-bucket")}, {}), "Select at least one S3 action."},
        {"bucket checks before actions", config({bucket("ABC")}, {}),
         "Bucket name 'ABC' may only contain lowercase letters, digits, hyphens and dots."},
        {"case matters", config({bucket("data-bucket")}, {"s3:getobject"}),
         "'s3:getobject' is not a supported S3 action."},
        {"trimmed action named", config({bucket("data-bucket")}, {"s3:GetObject", " s3:Bogus "}),
         "'s3:Bogus' is not a supported S3 action."},
        {"wildcard action", config({bucket("data-bucket")}, {"s3:*"}),
         "'s3:*' is not a supported S3 action."},
        {"action before source IP",
         [] {
             // Both the action and the IP entry are bad, and the action is reported.
             auto c = with_ips({"bad"});
             c.actions = {"s3:Nope"};
             return c;
         }(),
         "'s3:Nope' is not a supported S3 action."},
        {"bad entry", with_ips({"10.0.0.1", "not-an-ip"}),
         "'not-an-ip' is not a valid IP address."},
        {"empty entry", with_ips({" "}), "Source IP entries cannot be empty."},
        {"51 entries", with_ips(fifty_one), "At most 50 source IP entries are supported."},
        {"malformed entry before the count", with_ips(fifty_one_then_bad),
         "'bad' is not a valid IP address."},
    };
    // Every refusal here is a Validation error whose text is the first failing check.
    for (const auto& c : cases) {
        auto result = build_policy_document(c.request);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(result.error().kind(), ErrorKind::Validation) << c.what;
        EXPECT_EQ(result.error().text(), c.message) << c.what;
    }
}

// Edges that pass: a '$' with no '{' after it, exactly 512 bytes, and 300 two-byte characters (600
// bytes). The last one passes because the 512 limit counts characters, not bytes.
TEST(PolicyDocument, AcceptedEdgesOfTheChecks) {
    const std::string long_prefix(512, 'p');
    std::string two_byte_prefix;
    for (int i = 0; i < 300; ++i) two_byte_prefix += "\xC3\xA9";
    std::vector<std::string> fifty = distinct_ips(50);
    fifty.push_back("10.0.0.1/32");  // the same entry as "10.0.0.1" after normalising
    fifty.push_back(" 10.0.0.1 ");

    for (const auto& prefix : {std::string("a$b/"), long_prefix, two_byte_prefix})
        EXPECT_TRUE(
            build_policy_document(config({bucket("data-bucket", {prefix})}, {"s3:GetObject"}))
                .ok());
    const PolicyPreview preview = build_ok(with_ips(fifty));
    EXPECT_EQ(preview.config.source_ips.size(), 50u);
    EXPECT_EQ(preview.config.source_ips[1], "10.0.0.1/32");
}

TEST(PolicyDocument, StringEscapingAndWhatTheSizeCounts) {
    const PolicyPreview quoted =
        build_ok(config({bucket("data-bucket", {"a\"b\\c/"})}, {"s3:PutObject"}));
    // A quote and a backslash are escaped in the document, and since size_chars equals the byte
    // length, the escape characters are counted.
    EXPECT_NE(quoted.document.find(R"("arn:aws:s3:::data-bucket/a\"b\\c/*")"), std::string::npos)
        << quoted.document;
    EXPECT_EQ(quoted.size_chars, quoted.document.size());

    const PolicyPreview blank =
        build_ok(config({bucket("data-bucket", {"a b/"})}, {"s3:PutObject"}));
    EXPECT_NE(blank.document.find("data-bucket/a b/*"), std::string::npos);
    // The space inside "a b/" is the one byte not counted.
    EXPECT_EQ(blank.size_chars, blank.document.size() - 1);

    // Non-ASCII is written as it is and counted once per character; a no-break space inside
    // the prefix is written but not counted.
    const PolicyPreview wide = build_ok(
        config({bucket("data-bucket", {"\xC3\xA9t\xC3\xA9\xC2\xA0x/"})}, {"s3:PutObject"}));
    EXPECT_NE(wide.document.find("data-bucket/\xC3\xA9t\xC3\xA9\xC2\xA0x/*"), std::string::npos);
    // Each é is two bytes counted once, which saves 1 twice, and the no-break space is two bytes
    // counted zero, which saves 2: 4 fewer than the byte length.
    EXPECT_EQ(wide.size_chars, wide.document.size() - 2 - 1 - 1);
}

// count_policy_chars counts code points that are not Unicode White_Space. Multi-byte characters
// count once, and a run of multi-byte White_Space characters counts 0.
TEST(PolicyDocument, CountsCharactersThatAreNotWhiteSpace) {
    struct Case {
        std::string_view text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"a b\tc\n\r\v\f", 3},
        {"\xC3\xA9", 1},
        {"\xF0\x9F\x98\x80", 1},
        {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
         "\xE2\x81\x9F\xE3\x80\x80",
         0},
        {"\xE2\x80\x8B", 1},  // zero width space is not White_Space
    };
    for (const auto& c : cases) EXPECT_EQ(count_policy_chars(c.text), c.count) << c.text;
}

// A request of one bucket whose object statement lists prefixes until the document counts
// exactly `target` characters.
store::PolicyConfig request_of_size(std::size_t target) {
    store::PolicyConfig request = config({bucket("size-bucket")}, {"s3:GetObject"});
    std::vector<std::string>& prefixes = request.buckets[0].prefixes;
    // Sets the last prefix to length copies of 'z' and returns the counted size, or SIZE_MAX when
    // the build is refused.
    auto size_with_last = [&](std::size_t length) {
        prefixes.back() = std::string(length, 'z');
        auto result = build_policy_document(request);
        return result.ok() ? result.value().size_chars : SIZE_MAX;
    };
    // Each round appends a prefix and measures the size with it one character long. If padding
    // that prefix to the target would need more than 512 characters, the prefix is fixed at 500
    // characters and another round begins.
    for (char lead = 'a';; ++lead) {
        prefixes.push_back("");
        const std::size_t base = size_with_last(1);
        // Even the shortest next prefix overshoots, so the target cannot be reached exactly.
        if (base > target)
            throw std::runtime_error("cannot reach the size");
        // Each extra 'z' adds one counted character: with base 900 and target 1000, needed is 101
        // and the document reaches 1000.
        const std::size_t needed = 1 + (target - base);
        if (needed <= 512) {
            size_with_last(needed);
            return request;
        }
        // A different first letter each round keeps filled prefixes distinct, so normalising does
        // not merge them.
        prefixes.back() = std::string(1, lead) + std::string(499, 'y');
    }
}

// 6144 builds and 6145 is refused. request_of_size still returns that request even though its last
// measurement was refused.
TEST(PolicyDocument, SizeLimitIs6144CountedCharacters) {
    const PolicyPreview at_limit = build_ok(request_of_size(6144));
    EXPECT_EQ(at_limit.size_chars, 6144u);

    auto over = build_policy_document(request_of_size(6145));
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind(), ErrorKind::Validation);
    EXPECT_EQ(over.error().text(),
              "The generated policy is 6145 characters, above the IAM managed policy limit of "
              "6144. Reduce the number of buckets, prefixes or restrictions.");
}

// A key present in both sets of conditions, Bool here, takes extra's value. With both pointers
// null the statement has no Condition member.
TEST(PolicyDocument, AllowStatementTakesSharedThenExtraConditions) {
    json::Value shared = parse_or_die(
        R"({"Bool":{"aws:SecureTransport":"true"},"IpAddress":{"aws:SourceIp":["1.2.3.4/32"]}})");
    json::Value extra = parse_or_die(R"({"StringLike":{"s3:prefix":["a/*"]},"Bool":{"x":"y"}})");
    const std::vector<std::string> actions = {"s3:ListBucket"};
    const std::vector<std::string> resources = {"arn:aws:s3:::b"};
    EXPECT_EQ(
        json::write(build_allow_statement("S", actions, resources, &extra, &shared)),
        R"({"Sid":"S","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::b"],"Condition":{"Bool":{"x":"y"},"IpAddress":{"aws:SourceIp":["1.2.3.4/32"]},"StringLike":{"s3:prefix":["a/*"]}}})");
    EXPECT_EQ(
        json::write(build_allow_statement("S", actions, resources, nullptr, nullptr)),
        R"({"Sid":"S","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::b"]})");
}

TEST(PolicyDocument, ScopeResourcesJoinBucketAfterBucket) {
    const std::vector<store::BucketScope> scopes = {bucket("b1", {"a/", "b/"}), bucket("b2")};
    EXPECT_EQ(scope_resources(scopes),
              (std::vector<std::string>{"arn:aws:s3:::b1/a/*", "arn:aws:s3:::b1/b/*",
                                        "arn:aws:s3:::b2/*"}));
}

// to_json gives the same seven members, in the same order, as the preview command. config is
// written as write_policy_config_text writes it, and hash equals policy_hash of the compact
// document.
TEST(PolicyDocument, PreviewJsonMembersInOrder) {
    const PolicyPreview preview = build_ok(config({bucket("data-bucket")}, {"s3:PutObject"}));
    const json::Value value = json::to_json(preview);
    std::vector<std::string> names;
    for (const auto& [name, member] : value.members()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"documentPretty", "document", "hash", "capabilities",
                                               "warnings", "config", "sizeChars"}));
    EXPECT_EQ(json::write(*value.find("sizeChars")), std::to_string(preview.size_chars));
    EXPECT_EQ(json::write(*value.find("config")), store::write_policy_config_text(preview.config));
    EXPECT_EQ(value.find("hash")->as_string(), policy_hash(preview.document).value());
}

}  // namespace
}  // namespace orvane::credentials
