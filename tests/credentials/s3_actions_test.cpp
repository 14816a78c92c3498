/*
 * Checks the S3 action catalogue, the lookup by action name, and the JSON that policy commands
 * return for actions and templates. The catalogue is expected to hold a fixed list of rows, each
 * with a level and a flag for prefix conditions. Lookup is expected to match names exactly, and
 * every action named by a policy template must be found there.
 */
#include "credentials/s3_actions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace orvane::credentials {
namespace {

// Pins the row count and both ends of the table, then collects the level and prefix flag of every
// row into sets, so that a row moved between groups fails here even when the count still matches.
TEST(S3ActionCatalogue, HoldsEighteenActionsInTableOrderWithTheirGroups) {
    auto rows = s3_action_catalogue();
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows.front().action, "s3:ListBucket");
    EXPECT_EQ(rows.back().action, "s3:RestoreObject");

    std::set<std::string_view> bucket_level;
    std::set<std::string_view> conditionable;
    for (const auto& row : rows) {
        if (row.level == S3ActionLevel::Bucket)
            bucket_level.insert(row.action);
        if (row.prefix_conditionable)
            conditionable.insert(row.action);
    }
    EXPECT_EQ(bucket_level,
              (std::set<std::string_view>{"s3:ListBucket", "s3:ListBucketVersions",
                                          "s3:ListBucketMultipartUploads", "s3:GetBucketLocation",
                                          "s3:GetBucketVersioning"}));
    EXPECT_EQ(conditionable,
              (std::set<std::string_view>{"s3:ListBucket", "s3:ListBucketVersions"}));
    // Object level although its name begins "s3:List".
    EXPECT_EQ(find_s3_action("s3:ListMultipartUploadParts")->level, S3ActionLevel::Object);
}

// Each case names an action string and whether lookup should find a row for it; leading or
// trailing spaces, other letter case, wildcards, a longer name and the empty string must all miss.
TEST(S3ActionCatalogue, LookupIsExactAndCaseSensitive) {
    struct Case {
        std::string_view name;
        bool found;
    };
    const Case cases[] = {
        {"s3:GetObject", true},
        {"s3:getobject", false},
        {" s3:GetObject", false},
        {"s3:GetObject ", false},
        {"s3:*", false},
        {"s3:ListAllMyBuckets", false},
        {"", false},
        {"s3:GetObjectX", false},
        {"s3:RestoreObject", true},
    };
    for (const auto& c : cases) {
        const S3ActionInfo* row = find_s3_action(c.name);
        EXPECT_EQ(row != nullptr, c.found) << c.name;
        // A hit must return the row for that very name, not just any non-null row.
        if (row) {
            EXPECT_EQ(row->action, c.name);
        }
    }
}

// Compares only the first three rows and the last one as exact text, which fixes the member order
// (action, level, description, prefixConditionable) and the lower-case level words; the size check
// covers the rows in between.
TEST(PolicyCommandResults, ActionsAnswerTheCatalogueRowsInMemberOrder) {
    const std::string text = json::write(json::to_json(s3_action_catalogue()));
    EXPECT_TRUE(text.starts_with(
        R"([{"action":"s3:ListBucket","level":"bucket","description":"List objects in the bucket","prefixConditionable":true},)"
        R"({"action":"s3:ListBucketVersions","level":"bucket","description":"List object versions","prefixConditionable":true},)"
        R"({"action":"s3:ListBucketMultipartUploads","level":"bucket","description":"List in-progress multipart uploads","prefixConditionable":false},)"))
        << text;
    EXPECT_TRUE(text.ends_with(
        R"({"action":"s3:RestoreObject","level":"object","description":"Restore archived objects","prefixConditionable":false}])"))
        << text;
    EXPECT_EQ(json::to_json(s3_action_catalogue()).items().size(), 18u);
}

// The whole array is compared as text, so the template order, the order of actions inside each
// template and the empty list for "custom" are all fixed here.
TEST(PolicyCommandResults, TemplatesAnswerFiveEntriesWithCustomLastAndEmpty) {
    EXPECT_EQ(
        json::write(json::to_json(policy_template_infos())),
        R"([{"id":"read_only","label":"Read Only","actions":["s3:GetObject","s3:ListBucket"]},)"
        R"({"id":"upload_only","label":"Upload Only","actions":["s3:PutObject"]},)"
        R"({"id":"read_write","label":"Read/Write","actions":["s3:GetObject","s3:PutObject","s3:ListBucket"]},)"
        R"({"id":"read_write_delete","label":"Read/Write/Delete","actions":["s3:GetObject","s3:PutObject","s3:DeleteObject","s3:ListBucket"]},)"
        R"({"id":"custom","label":"Custom","actions":[]}])");
}

TEST(PolicyTemplates, EveryTemplateActionIsInTheCatalogue) {
    // The Custom template yields no actions, so it adds no check inside this loop; the line after
    // it asserts that emptiness directly.
    for (const auto& info : policy_template_infos())
        for (auto action : template_actions(info.id))
            EXPECT_NE(find_s3_action(action), nullptr) << action;
    EXPECT_TRUE(template_actions(store::PolicyTemplate::Custom).empty());
}

}  // namespace
}  // namespace orvane::credentials
