// The ownership check of the program's IAM users and policies: the account of the ARN, then
// the three tags, first occurrence of a key only, each mismatch with its own message.

#include <gtest/gtest.h>

#include "iam/ownership.hpp"

namespace orvane::iam {
namespace {

const OwnershipExpectation kExpect{"cred-1", "marker-1", "123456789012"};
const std::string kArn = "arn:aws:iam::123456789012:user/orvane/u";

TagList owned() {
    return {{"orvane:managed", "true"},
            {"orvane:credential-id", "cred-1"},
            {"orvane:marker", "marker-1"}};
}

TEST(ArnAccountId, Table) {
    struct Case {
        std::string arn;
        std::optional<std::string> account;
    };
    const Case cases[] = {
        {kArn, "123456789012"},
        {"arn:aws-cn:iam::210987654321:policy/p", "210987654321"},
        {"arn:aws:iam::12345678901:user/u", std::nullopt},    // 11 digits
        {"arn:aws:iam::1234567890123:user/u", std::nullopt},  // 13 digits
        {"arn:aws:iam::12345678901a:user/u", std::nullopt},
        {"ARN:aws:iam::123456789012:user/u", std::nullopt},
        {"arn:aws:s3:::bucket", std::nullopt},        // six fields, the account empty
        {"arn:aws:iam::123456789012", std::nullopt},  // five fields
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(arn_account_id(c.arn), c.account) << c.arn;
}

TEST(VerifyManagedResource, MessagesInOrder) {
    const std::string prefix = "IAM user '" + kArn + "' ";
    const std::string not_managed =
        prefix + "is not tagged as managed by Orvane. Refusing to modify it.";
    const std::string other_record =
        prefix + "is managed by Orvane but belongs to a different credential record.";
    const std::string bad_marker = prefix + "ownership marker does not match the local record.";
    struct Case {
        std::string name;
        std::string arn;
        TagList tags;
        OwnershipExpectation expect;
        std::optional<std::string> message;  // none: accepted
    };
    const Case cases[] = {
        {"owned", kArn, owned(), kExpect, std::nullopt},
        {"no account", "arn:aws:s3:::bucket", owned(), kExpect,
         "IAM user ARN 'arn:aws:s3:::bucket' does not contain an account ID"},
        {"foreign account, no tags",
         "arn:aws:iam::999999999999:user/u",
         {},
         kExpect,
         "IAM user belongs to account 999999999999, but this credential is recorded for account "
         "123456789012"},
        {"untagged", kArn, {}, kExpect, not_managed},
        {"managed True", kArn, {{"orvane:managed", "True"}}, kExpect, not_managed},
        {"managed with blank", kArn, {{"orvane:managed", "true "}}, kExpect, not_managed},
        {"first managed false",
         kArn,
         {{"orvane:managed", "false"},
          {"orvane:managed", "true"},
          {"orvane:credential-id", "cred-1"},
          {"orvane:marker", "marker-1"}},
         kExpect,
         not_managed},
        {"other record, marker matches",
         kArn,
         {{"orvane:managed", "true"},
          {"orvane:credential-id", "cred-2"},
          {"orvane:marker", "marker-1"}},
         kExpect,
         other_record},
        {"first credential id counts",
         kArn,
         {{"orvane:managed", "true"},
          {"orvane:credential-id", "cred-2"},
          {"orvane:credential-id", "cred-1"},
          {"orvane:marker", "marker-1"}},
         kExpect,
         other_record},
        {"marker differs",
         kArn,
         {{"orvane:managed", "true"},
          {"orvane:credential-id", "cred-1"},
          {"orvane:marker", "marker-2"}},
         kExpect,
         bad_marker},
        {"no marker tag, empty record marker",
         kArn,
         {{"orvane:managed", "true"}, {"orvane:credential-id", "cred-1"}},
         {"cred-1", "", "123456789012"},
         bad_marker},
        {"empty marker tag, empty record marker",
         kArn,
         {{"orvane:managed", "true"}, {"orvane:credential-id", "cred-1"}, {"orvane:marker", ""}},
         {"cred-1", "", "123456789012"},
         std::nullopt},
        {"empty marker tag, record marker set",
         kArn,
         {{"orvane:managed", "true"}, {"orvane:credential-id", "cred-1"}, {"orvane:marker", ""}},
         kExpect,
         bad_marker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = verify_managed_resource("IAM user", c.arn, c.tags, c.expect);
        if (!c.message) {
            EXPECT_TRUE(status.ok()) << status.error().text();
            continue;
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind(), ErrorKind::Ownership);
        EXPECT_EQ(status.error().text(), *c.message);
        EXPECT_EQ(app_error_display(status.error()),
                  "Resource ownership check failed: " + *c.message);
    }
}

TEST(VerifyManagedResource, KindNamesThePolicy) {
    const std::string arn = "arn:aws:iam::123456789012:policy/orvane/p";
    auto status = verify_managed_resource("IAM policy", arn, {}, kExpect);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(
        status.error().text(),
        "IAM policy '" + arn + "' is not tagged as managed by Orvane. Refusing to modify it.");
    EXPECT_EQ(marker_tag_value({{"orvane:marker", "a"}, {"orvane:marker", "b"}}), "a");
    EXPECT_FALSE(marker_tag_value({{"orvane:Marker", "a"}}));
}

}  // namespace
}  // namespace orvane::iam
