// The IAM records built from IAM's answers: date text, defaults, key status, last use,
// simulation decisions, policy-document decoding and the JSON form of a policy summary.

#include <gtest/gtest.h>

#include <regex>

#include "aws/date_time.hpp"
#include "iam/iam_records.hpp"
#include "support/full_fixture.hpp"

namespace orvane::iam {
namespace {

TEST(IamRecords, DateTextTable) {
    struct Case {
        aws::DateTime time;
        std::string text;
    };
    const Case cases[] = {
        {{0, 0}, "1970-01-01T00:00:00Z"},
        {{0, 500'000'000}, "1970-01-01T00:00:00.5Z"},
        {{1714566896, 123'450'000}, "2024-05-01T12:34:56.12345Z"},
        {{1714566896, 1'000}, "2024-05-01T12:34:56.000001Z"},
        {{1714566896, 999}, "2024-05-01T12:34:56Z"},  // under a microsecond: no fraction
        {{253402300799, 0}, "9999-12-31T23:59:59Z"},
        {{253402300800, 0}, "253402300800"},  // year 10000: whole epoch seconds
        {{-62135596800, 0}, "0001-01-01T00:00:00Z"},
        {{-62135596801, 0}, "-62135596801"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aws::aws_date_text(c.time), c.text) << c.time.seconds << "." << c.time.nanos;
    }
    aws::iam::User user;
    user.user_name = "u";
    user.arn = "arn:aws:iam::123456789012:user/u";
    user.create_date = aws::DateTime{1714566896, 0};
    const auto record = user_from_iam(user);
    EXPECT_EQ(record.created, "2024-05-01T12:34:56Z");
    EXPECT_EQ(record.created.size(), 20u);
    EXPECT_TRUE(record.tags.empty());
    EXPECT_FALSE(record.permissions_boundary_arn);
}

TEST(IamRecords, PolicyDefaultsAndJsonForm) {
    const auto bare = policy_from_iam(aws::iam::Policy{});
    EXPECT_EQ(bare.policy_name, "");
    EXPECT_EQ(bare.arn, "");
    EXPECT_EQ(bare.default_version_id, "v1");
    EXPECT_EQ(bare.attachment_count, 0);
    EXPECT_FALSE(bare.description);
    EXPECT_EQ(json::write(policy_summary_value(bare)),
              R"({"policyName":"","arn":"","defaultVersionId":"v1","attachmentCount":0,)"
              R"("tags":[],"description":null})");

    aws::iam::Policy full;
    full.policy_name = "p";
    full.arn = "arn:aws:iam::123456789012:policy/p";
    full.default_version_id = "v3";
    full.attachment_count = 2;
    full.description = "";
    full.tags = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(json::write(policy_summaries_value({policy_from_iam(full)})),
              R"([{"policyName":"p","arn":"arn:aws:iam::123456789012:policy/p",)"
              R"("defaultVersionId":"v3","attachmentCount":2,"tags":[["b","2"],["a","1"]],)"
              R"("description":""}])");
}

TEST(IamRecords, KeyStatusLastUseAndDecisions) {
    struct StatusCase {
        std::optional<std::string> iam;
        store::AwsKeyStatus status;
    };
    const StatusCase statuses[] = {
        {"Active", store::AwsKeyStatus::Active},      {"Inactive", store::AwsKeyStatus::Inactive},
        {"Expired", store::AwsKeyStatus::Unknown},    {"active", store::AwsKeyStatus::Unknown},
        {std::nullopt, store::AwsKeyStatus::Unknown}, {"", store::AwsKeyStatus::Unknown},
    };
    for (const auto& c : statuses)
        EXPECT_EQ(key_status_from_iam(c.iam), c.status) << c.iam.value_or("<none>");

    // Only the exact "N/A" means absent.
    const auto never = last_used_from_iam(aws::iam::AccessKeyLastUsed{std::nullopt, "N/A", "N/A"});
    EXPECT_FALSE(never.last_used_date);
    EXPECT_FALSE(never.service_name);
    EXPECT_FALSE(never.region);
    const auto used = last_used_from_iam(aws::iam::AccessKeyLastUsed{
        aws::DateTime{1714566896, 0}, std::string(), std::string("n/a")});
    EXPECT_EQ(used.last_used_date, "2024-05-01T12:34:56Z");
    EXPECT_EQ(used.service_name, "");
    EXPECT_EQ(used.region, "n/a");
    const auto no_block = last_used_from_iam(std::nullopt);
    EXPECT_FALSE(no_block.last_used_date || no_block.service_name || no_block.region);

    for (const auto& [decision, denied] :
         std::vector<std::pair<std::string, bool>>{{"allowed", false},
                                                   {"explicitDeny", true},
                                                   {"implicitDeny", true},
                                                   {"Allowed", true},
                                                   {"", true}}) {
        aws::iam::EvaluationResult result;
        result.eval_action_name = "s3:GetObject";
        result.eval_decision = decision;
        EXPECT_EQ(simulated_action_from_iam(result).denied, denied) << decision;
    }
}

// What hangs on a user is written by hand (the attached policies as [name, ARN] pairs) and
// never read back: it is only answered. Each member, set to a value of its own, is written
// under the name and in the place the page's type gives it.
TEST(IamRecords, DependenciesWithEveryMemberSetAreWrittenAsThePageReadsThem) {
    UserDependencies d;
    d.attached_policies = {
        {"orvane-logs-policy", "arn:aws:iam::123456789012:policy/orvane/orvane-logs-policy"},
        {"ReadOnlyAccess", "arn:aws:iam::aws:policy/ReadOnlyAccess"}};
    d.inline_policies = {"inline-extra"};
    d.groups = {"admins"};
    d.access_keys = {"AKIAEXAMPLE1", "AKIAEXAMPLE2"};
    d.has_login_profile = true;
    d.mfa_devices = {"arn:aws:iam::123456789012:mfa/me"};
    d.signing_certificates = {"CERT1"};
    d.ssh_public_keys = {"APKA1"};
    d.service_specific_credentials = {"ACCA1"};
    const json::Value written = to_json(d);
    EXPECT_EQ(testing::members_left_default(written), std::vector<std::string>{})
        << "set every member of the fixture";

    const std::string typescript(
        describe(static_cast<const UserDependencies*>(nullptr)).typescript);
    std::vector<std::string> typed;
    const std::regex member_name(R"((\w+):)");
    for (auto it = std::sregex_iterator(typescript.begin(), typescript.end(), member_name);
         it != std::sregex_iterator(); ++it)
        typed.push_back((*it)[1]);
    std::vector<std::string> names;
    for (const auto& [name, value] : written.members()) names.push_back(name);
    EXPECT_EQ(names, typed);

    EXPECT_EQ(
        json::write(*written.find("attachedPolicies")),
        R"([["orvane-logs-policy","arn:aws:iam::123456789012:policy/orvane/)"
        R"(orvane-logs-policy"],["ReadOnlyAccess","arn:aws:iam::aws:policy/ReadOnlyAccess"]])");
    EXPECT_EQ(*written.find("hasLoginProfile"), json::Value(true));
}

TEST(IamRecords, PolicyDocumentDecodingTable) {
    struct Case {
        std::string sent;
        std::string decoded;
    };
    const Case cases[] = {
        {"", ""},
        {"%7B%22a%22%3A1%7D", R"({"a":1})"},
        {"%7b%7D", "{}"},              // either case of hex digit
        {"100%", "100%"},              // lone "%" at the end
        {"%4", "%4"},                  // one digit only
        {"%G1%%41", "%G1%A"},          // not hex, then a "%" before a valid escape
        {"a+b", "a+b"},                // "+" is not a blank
        {"%25%41", "%A"},              // decoded once, never twice
        {"caf%C3%A9", "caf\xC3\xA9"},  // a two-byte sequence
        {"%FF", "\xEF\xBF\xBD"},       // an impossible byte
        {"%E2%82", "\xEF\xBF\xBD"},    // a truncated three-byte sequence: one replacement
        {"%C0%AFx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},               // an overlong form: one per byte
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(decode_policy_document(c.sent), c.decoded) << c.sent;
}

}  // namespace
}  // namespace orvane::iam
