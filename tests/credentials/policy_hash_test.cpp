#include "credentials/policy_hash.hpp"

#include <gtest/gtest.h>

#include "credentials/policy_fixtures.hpp"

namespace orvane::credentials {
namespace {

using testing_policy::parse_or_die;

std::string canonical_text(std::string_view document) {
    return json::write(normalize_policy_value(parse_or_die(document)));
}

std::string hash_of(std::string_view document) {
    auto result = policy_hash(document);
    if (!result.ok())
        ADD_FAILURE() << "not hashed: " << result.error().text();
    return result.ok() ? result.value() : std::string();
}

TEST(PolicyHash, LayoutMemberOrderAndRepeatsDoNotChangeTheHash) {
    const std::string_view compact =
        R"({"Version":"2012-10-17","Statement":[{"Sid":"ReadReports","Effect":"Allow","Action":["s3:PutObject","s3:GetObject"],"Resource":["arn:aws:s3:::reports-prod/*"]}]})";
    const std::string_view pretty = R"({
  "Statement": [
    {
      "Resource": "arn:aws:s3:::reports-prod/*",
      "Effect": "Allow",
      "Action": ["s3:GetObject", "s3:PutObject", "s3:GetObject"],
      "Sid": "ReadReports"
    }
  ],
  "Version": "2012-10-17"
}
)";
    const std::string canonical =
        R"({"Statement":[{"Action":["s3:GetObject","s3:PutObject"],"Effect":"Allow","Resource":"arn:aws:s3:::reports-prod/*","Sid":"ReadReports"}],"Version":"2012-10-17"})";
    EXPECT_EQ(canonical_text(compact), canonical);
    EXPECT_EQ(canonical_text(pretty), canonical);
    EXPECT_EQ(hash_of(compact), "9a69a41834bb0c40ee8c73aea644ce33e9ff39f2184397d0ad662681f7facbe1");
    EXPECT_EQ(hash_of(pretty), hash_of(compact));
}

TEST(PolicyHash, GeneratedExampleHasItsCanonicalText) {
    const std::string_view document =
        R"({"Version":"2012-10-17","Statement":[{"Sid":"ListSelectedBuckets","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::assets-cdn"],"Condition":{"Bool":{"aws:SecureTransport":"true"}}},{"Sid":"AccessSelectedBucketObjects","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::assets-cdn/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"}}},{"Sid":"ListPrefixedBucket1","Effect":"Allow","Action":["s3:ListBucket"],"Resource":["arn:aws:s3:::reports-prod"],"Condition":{"Bool":{"aws:SecureTransport":"true"},"StringLike":{"s3:prefix":["2023/*","2024/*"]}}},{"Sid":"AccessPrefixedObjects1","Effect":"Allow","Action":["s3:GetObject"],"Resource":["arn:aws:s3:::reports-prod/2023/*","arn:aws:s3:::reports-prod/2024/*"],"Condition":{"Bool":{"aws:SecureTransport":"true"}}}]})";
    const std::string canonical =
        R"({"Statement":[{"Action":"s3:ListBucket","Condition":{"Bool":{"aws:SecureTransport":"true"}},"Effect":"Allow","Resource":"arn:aws:s3:::assets-cdn","Sid":"ListSelectedBuckets"},{"Action":"s3:GetObject","Condition":{"Bool":{"aws:SecureTransport":"true"}},"Effect":"Allow","Resource":"arn:aws:s3:::assets-cdn/*","Sid":"AccessSelectedBucketObjects"},{"Action":"s3:ListBucket","Condition":{"Bool":{"aws:SecureTransport":"true"},"StringLike":{"s3:prefix":["2023/*","2024/*"]}},"Effect":"Allow","Resource":"arn:aws:s3:::reports-prod","Sid":"ListPrefixedBucket1"},{"Action":"s3:GetObject","Condition":{"Bool":{"aws:SecureTransport":"true"}},"Effect":"Allow","Resource":["arn:aws:s3:::reports-prod/2023/*","arn:aws:s3:::reports-prod/2024/*"],"Sid":"AccessPrefixedObjects1"}],"Version":"2012-10-17"})";
    EXPECT_EQ(canonical.size(), 788u);
    EXPECT_EQ(canonical_text(document), canonical);
    EXPECT_EQ(hash_of(document),
              "eebcb059cd571e6915eeb276c2c8dc301729931066c20de7c0e36350d9a00d2e");
}

TEST(PolicyHash, EmptyObjectHashesItsTwoCharacters) {
    EXPECT_EQ(hash_of("{}"), "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
    EXPECT_EQ(hash_of(" \n{ }\t"), hash_of("{}"));
    EXPECT_EQ(sha256_hex("{}"), hash_of("{}"));
}

struct SetRuleCase {
    std::string_view what;
    std::string_view a;
    std::string_view b;
    bool same;
};

TEST(PolicyHash, SetRuleAppliesOnlyToTheNamedMembersDirectArrays) {
    const SetRuleCase cases[] = {
        {"text and one-element array", R"({"Action":"s3:GetObject"})",
         R"({"Action":["s3:GetObject"]})", true},
        {"resource order", R"({"Resource":["a","b"]})", R"({"Resource":["b","a"]})", true},
        {"resource repeats", R"({"Resource":["a","b"]})", R"({"Resource":["b","a","b"]})", true},
        {"not-action", R"({"NotAction":["y","x"]})", R"({"NotAction":["x","y","x"]})", true},
        {"not-resource", R"({"NotResource":["y","x"]})", R"({"NotResource":["x","y"]})", true},
        {"principal direct array", R"({"Principal":["y","x"]})", R"({"Principal":["x","y"]})",
         true},
        {"not-principal direct array", R"({"NotPrincipal":["y","x"]})",
         R"({"NotPrincipal":["x","y"]})", true},
        {"statements are a list", R"({"Statement":[{"Sid":"a"},{"Sid":"b"}]})",
         R"({"Statement":[{"Sid":"b"},{"Sid":"a"}]})", false},
        {"condition values are a list",
         R"({"Condition":{"StringLike":{"s3:prefix":["a/*","b/*"]}}})",
         R"({"Condition":{"StringLike":{"s3:prefix":["b/*","a/*"]}}})", false},
        {"arrays inside a principal map", R"({"Principal":{"AWS":["y","x"]}})",
         R"({"Principal":{"AWS":["x","y"]}})", false},
        {"lower-case name", R"({"action":["b","a"]})", R"({"action":["a","b"]})", false},
        {"at any depth", R"({"x":[{"y":{"Action":["b","a"]}}]})",
         R"({"x":[{"y":{"Action":["a","b"]}}]})", true},
        {"member order at any depth", R"({"x":{"b":1,"a":[true,null]}})",
         R"({"x":{"a":[true,null],"b":1}})", true},
        {"last repeated member wins", R"({"a":1,"a":2})", R"({"a":2})", true},
        {"earlier repeated member is dropped", R"({"a":1,"a":2})", R"({"a":1})", false},
        {"empty array is not a missing value", R"({"Resource":[]})", R"({})", false},
        {"inner arrays of a set keep their order", R"({"Action":[["b","a"],"x"]})",
         R"({"Action":["x",["a","b"]]})", false},
        {"statement order inside a top-level array", R"([{"Action":["b","a"]},1])",
         R"([{"Action":"a"},1])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hash_of(c.a) == hash_of(c.b), c.same) << c.what;
}

TEST(PolicyHash, CanonicalValues) {
    struct Case {
        std::string_view input;
        std::string_view canonical;
    };
    const Case cases[] = {
        {R"({"Resource":[]})", R"({"Resource":[]})"},
        {R"({"Resource":["only"]})", R"({"Resource":"only"})"},
        {R"({"Resource":["a","a"]})", R"({"Resource":"a"})"},
        {R"({"Principal":{"AWS":["y","x"]}})", R"({"Principal":{"AWS":["y","x"]}})"},
        {R"({"Principal":[{"b":1,"a":2},{"a":2,"b":1}]})", R"({"Principal":{"a":2,"b":1}})"},
        {R"({"Action":[["b","a"],"x",["b","a"]]})", R"({"Action":["x",["b","a"]]})"},
        {R"({"b":1,"B":2,"a":3,"ab":4,"\u00e9":5})",
         "{\"B\":2,\"a\":3,\"ab\":4,\"b\":1,\"\xC3\xA9\":5}"},
        {R"({"Resource":["b","a","ab","B"]})", R"({"Resource":["B","a","ab","b"]})"},
        {R"("text")", R"("text")"},
        {R"([3,1,2])", R"([3,1,2])"},
        {R"({"s":"a\/b\u0001\n\u007f"})", "{\"s\":\"a/b\\u0001\\n\x7f\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_text(c.input), c.canonical) << c.input;
}

TEST(PolicyHash, ElementsOfASetSortByTheirCompactText) {
    // "\"x\"" sorts before "[" (0x22 < 0x5B) and numbers before strings; 10 before 9 by text.
    EXPECT_EQ(canonical_text(R"({"Action":[["b"],"x",9,10,{"k":1},true,null]})"),
              R"({"Action":["x",10,9,["b"],null,true,{"k":1}]})");
}

// Stored hashes are compared with fresh ones, so the way numbers are written back is frozen:
// integers in the 64-bit range as plain decimals, everything else as the shortest double.
TEST(PolicyHash, NumberFormIsFrozen) {
    const std::string_view document =
        R"({"n":[0,1,-1,18446744073709551615,-9223372036854775808,1.5,0.1,1e-7,1E+2,1.0,-0.0,2.5e300,12345678901234567890123]})";
    EXPECT_EQ(
        canonical_text(document),
        R"({"n":[0,1,-1,18446744073709551615,-9223372036854775808,1.5,0.1,1e-7,100.0,1.0,-0.0,2.5e300,1.2345678901234568e22]})");
    EXPECT_EQ(hash_of(document),
              "47bb04d689ac8859b84d23761a7695b6b0c27f55b20e2c40efa4cc2fba4c9880");
}

TEST(PolicyHash, TextThatIsNotOneJsonValueIsRefused) {
    for (std::string_view text :
         {"", "   ", "{", "[1,]", "{\"a\":1,}", "{} x", "{}{}", "nul", "{'a':1}"}) {
        auto result = policy_hash(text);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error().kind(), ErrorKind::Validation);
        EXPECT_TRUE(result.error().text().starts_with("policy document is not valid JSON: "))
            << result.error().text();
        EXPECT_GT(result.error().text().size(),
                  std::string_view("policy document is not valid JSON: ").size());
    }
    for (std::string_view text : {"[]", "\"s\"", "1", "null"})
        EXPECT_TRUE(policy_hash(text).ok()) << text;
}

}  // namespace
}  // namespace orvane::credentials
