/*
 * Checks the text form in which a PolicyConfig is stored in a column. The writer emits six members
 * in a fixed order on one compact line, and it writes null or empty values rather than leaving
 * members out. The reader accepts white space and fills in defaults for omitted members. It
 * refuses bad text with a message that starts with what went wrong and ends with a line and
 * column. It also refuses nesting past a depth limit. Reading through a database row wraps a
 * reader failure as a Database conversion error.
 */
#include "store/policy_config.hpp"

#include <gtest/gtest.h>

#include "store/db.hpp"

namespace orvane {
namespace {

// With the template unset and only buckets and actions filled in, all six members are still
// written, with the template as null and the unset lists as [].
TEST(PolicyConfigRecord, WritesAllSixMembersInOrderOnOneLine) {
    store::PolicyConfig config;
    config.buckets = {{"logs", {}}};
    config.actions = {"s3:GetObject"};
    EXPECT_EQ(
        store::write_policy_config_text(config),
        R"({"template":null,"buckets":[{"name":"logs","prefixes":[]}],"actions":["s3:GetObject"],"requireTls":false,"sourceIps":[],"denyGuardrails":false})");

    config.template_ = store::PolicyTemplate::ReadWriteDelete;
    config.buckets = {{"a\"b", {"x\\y/", "tab\there", "\x01", "\xC3\xA9/"}}, {"c", {}}};
    config.require_tls = true;
    config.source_ips = {"10.0.0.0/8"};
    config.deny_guardrails = true;
    EXPECT_EQ(
        store::write_policy_config_text(config),
        "{\"template\":\"read_write_delete\",\"buckets\":[{\"name\":\"a\\\"b\",\"prefixes\":"
        "[\"x\\\\y/\",\"tab\\there\",\"\\u0001\",\"\xC3\xA9/\"]},{\"name\":\"c\",\"prefixes\":[]}],"
        "\"actions\":[\"s3:GetObject\"],\"requireTls\":true,\"sourceIps\":[\"10.0.0.0/8\"],"
        "\"denyGuardrails\":true}");
}

TEST(PolicyConfigRecord, WrittenTextReadsBackToAnEqualRecord) {
    store::PolicyConfig config;
    config.template_ = store::PolicyTemplate::UploadOnly;
    // Duplicate bucket names and prefixes, an untrimmed action, and source IPs that are not
    // addresses all survive the round trip, so neither side drops duplicates, trims or checks
    // entries.
    config.buckets = {{"b1", {"a/", "a/", "\xE2\x80\xA8"}}, {"b1", {}}};
    config.actions = {"s3:PutObject", " s3:PutObject"};
    config.source_ips = {"bad entry", ""};
    // Both an absent template and a present one must read back equal.
    for (const auto& t :
         {std::optional<store::PolicyTemplate>{}, std::optional(store::PolicyTemplate::Custom)}) {
        config.template_ = t;
        auto back = store::read_policy_config_text(store::write_policy_config_text(config));
        ASSERT_TRUE(back.ok()) << back.error().describe();
        EXPECT_EQ(back.value(), config);
    }
}

TEST(PolicyConfigRecord, ColumnTextReadsWithDefaultsAndWhiteSpace) {
    // The text has spaces, CR LF and tabs around its tokens and omits template, requireTls,
    // sourceIps, denyGuardrails and prefixes; each omitted member takes its default.
    auto config = store::read_policy_config_text(
        " \n{ \"actions\" : [ \"s3:GetObject\" ] ,\r\n \"buckets\":[ {\"name\":\"logs\"} ] }\t\n");
    ASSERT_TRUE(config.ok()) << config.error().describe();
    EXPECT_FALSE(config.value().template_.has_value());
    EXPECT_FALSE(config.value().require_tls);
    EXPECT_FALSE(config.value().deny_guardrails);
    EXPECT_TRUE(config.value().source_ips.empty());
    EXPECT_EQ(
        store::write_policy_config_text(config.value()),
        R"({"template":null,"buckets":[{"name":"logs","prefixes":[]}],"actions":["s3:GetObject"],"requireTls":false,"sourceIps":[],"denyGuardrails":false})");
}

// Only the start of each message is compared, because a column number that depends on the text
// follows it.
TEST(PolicyConfigRecord, ColumnTextFaultsCarryTheirPosition) {
    struct Case {
        std::string_view text;
        std::string_view starts;
    };
    // Case matters in template names, and an explicit null is refused for requireTls even though
    // omitting it is allowed.
    const Case cases[] = {
        {R"({"buckets":[]})", "missing field `actions` at line 1 column "},
        {R"({"buckets":[{"prefixes":[]}],"actions":[]})", "missing field `name` at line 1 column "},
        {R"({"buckets":[],"actions":[]} {})", "trailing characters at line 1 column "},
        {R"({"template":"Read_Only","buckets":[],"actions":[]})",
         "unknown variant `Read_Only`, expected one of `read_only`, `upload_only`, `read_write`, "
         "`read_write_delete`, `custom` at line 1 column "},
        {R"({"requireTls":null,"buckets":[],"actions":[]})", "invalid type: null"},
    };
    for (const auto& c : cases) {
        auto result = store::read_policy_config_text(c.text);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_TRUE(result.error().describe().starts_with(c.starts))
            << c.text << "\n  got: " << result.error().describe();
    }
}

// The enclosing object counts as one level, so 127 brackets make 128 levels and are refused, while
// 126 brackets make 127 levels and pass.
TEST(PolicyConfigRecord, NestingDeeperThan127IsRefused) {
    std::string deep = R"({"buckets":[],"actions":[],"x":)";
    deep += std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_FALSE(store::read_policy_config_text(deep).ok());

    std::string allowed = R"({"buckets":[],"actions":[],"x":)";
    allowed += std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_TRUE(store::read_policy_config_text(allowed).ok());
}

// The text is bound into a constant SELECT in a fresh in-memory database, so
// parse_policy_config_text reads a real row that has a policy_config column.
Result<store::PolicyConfig> read_column(std::string_view text) {
    auto conn = store::Connection::open_memory();
    if (!conn.ok())
        return conn.error();
    auto statement = conn.value().prepare("SELECT 7 AS id, ?1 AS policy_config");
    if (!statement.ok())
        return statement.error();
    // The step result is checked only for an error, because a SELECT of constants always yields
    // one row.
    statement.value().bind(1, text);
    auto step = statement.value().step();
    if (!step.ok())
        return step.error();
    return store::parse_policy_config_text(statement.value().row());
}

TEST(PolicyConfigRecord, ColumnThatDoesNotReadFailsTheRowWithTheConversionError) {
    auto good = read_column(R"({"buckets":[{"name":"logs"}],"actions":["s3:GetObject"]})");
    ASSERT_TRUE(good.ok()) << good.error().text();
    EXPECT_EQ(good.value().buckets.front().name, "logs");

    auto bad = read_column(R"({"buckets":[]})");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), ErrorKind::Database);
    // The reader's own message follows a prefix naming the Text source type, and the error kind is
    // Database, not a parse kind.
    EXPECT_TRUE(bad.error().text().starts_with(
        "Conversion error from type Text at index: 0, missing field `actions` at line 1 column "))
        << bad.error().text();
}

}  // namespace
}  // namespace orvane
