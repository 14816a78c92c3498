#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "store/bucket_cache_table.hpp"
#include "store_rows.hpp"
#include "support/full_fixture.hpp"
#include "support/test_db.hpp"

namespace orvane::store {
namespace {

using namespace testrows;

CachedBucket bucket(const std::string& account, const std::string& name) {
    CachedBucket b;
    b.account_pk = account;
    b.name = name;
    b.accessible = "unknown";
    b.fetched_at = "2000-01-01T00:00:00Z";
    return b;
}

TEST(CachedBucketJson, TagsAreAnArrayOfPairsAndOptionalsAreNull) {
    CachedBucket b = bucket("a1", "logs");
    b.tags = std::vector<TagPair>{{"env", "prod"}, {"team", "ops"}};
    EXPECT_EQ(json::write(json::to_json(b)),
              R"({"accountPk":"a1","name":"logs","region":null,"creationDate":null,)"
              R"("accessible":"unknown","versioning":null,)"
              R"("tags":[["env","prod"],["team","ops"]],"fetchedAt":"2000-01-01T00:00:00Z"})");
    b.tags.reset();
    EXPECT_NE(json::write(json::to_json(b)).find(R"("tags":null)"), std::string::npos);
}

// A tag pair is written and read by hand ([key, value]): a tag must come back whole, key and
// value in their places, from the cache row and from a backup.
TEST(CachedBucketJson, ATagWithEveryMemberSetReadsBackWhole) {
    const TagPair tag{"cost-centre", "ops-42"};
    const json::Value written = to_json(tag);
    EXPECT_EQ(testing::members_left_default(written), std::vector<std::string>{})
        << "set every member of the fixture";
    TagPair back;
    const auto error = json::read_text(json::write(written), back);
    ASSERT_FALSE(error.has_value()) << error->describe();
    EXPECT_EQ(back, tag);
}

TEST(CachedBucketJson, ListReaderCases) {
    struct Case {
        std::string element;
        std::string message;  // empty: reads
    };
    const Case cases[] = {
        {R"({"accountPk":"a","name":"n","accessible":"unknown","fetchedAt":"t"})", ""},
        {R"({"accountPk":"a","name":"n","accessible":"unknown","fetchedAt":"t","x":{}})", ""},
        {R"({"accountPk":"a","name":"n","accessible":"unknown"})", "missing field `fetchedAt`"},
        {R"({"accountPk":"a","name":"n","name":"n","accessible":"u","fetchedAt":"t"})",
         "duplicate field `name`"},
        {R"({"accountPk":"a","name":"n","accessible":"u","fetchedAt":"t","tags":{"k":"v"}})",
         "invalid type: map, expected a sequence"},
        {R"({"accountPk":"a","name":"n","accessible":"u","fetchedAt":"t","tags":[["k"]]})",
         "invalid length 1, expected a tuple of size 2"},
        {"7", "invalid type: integer `7`, expected struct CachedBucket"},
    };
    for (const auto& c : cases) {
        std::vector<CachedBucket> out;
        auto e = json::read_text("[" + c.element + "]", out);
        if (c.message.empty())
            EXPECT_FALSE(e.has_value()) << c.element << ": " << e->describe();
        else
            EXPECT_EQ(e ? e->message : "<read>", c.message) << c.element;
    }
}

class BucketCacheTable : public ::testing::Test {
  protected:
    void SetUp() override {
        add_workspace(conn, "w1");
        a1 = add_account(conn, "w1", "one").id;
        a2 = add_account(conn, "w1", "two").id;
    }
    store::Connection conn = orvane::testing::migrated_memory_db();
    std::string a1;
    std::string a2;
};

TEST_F(BucketCacheTable, UpsertOverwritesEveryColumnAndStampsTheWriteTime) {
    CachedBucket b = bucket(a1, "logs");
    b.region = "eu-west-1";
    b.versioning = "Enabled";
    b.tags = std::vector<TagPair>{{"b", "2"}, {"a", "1"}};
    const auto before = clock::now();
    ASSERT_TRUE(upsert_bucket_cache_row(conn, b).ok());
    const auto after = clock::now();
    auto first = list_cached_buckets(conn, a1).value();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].tags, b.tags);
    // The row holds the time of the write, in the program's own form (offset +00:00), as
    // discovery and inspection answer it; not the record's time stamp.
    const std::string stored = scalar_text(conn, "SELECT fetched_at AS v FROM bucket_cache");
    EXPECT_EQ(first[0].fetched_at, stored);
    EXPECT_TRUE(stored.ends_with("+00:00")) << stored;
    const auto stamped = clock::parse_rfc3339(stored);
    ASSERT_TRUE(stamped) << stored;
    EXPECT_EQ(clock::format_offset(*stamped), stored);
    EXPECT_GE(*stamped, before) << stored;
    EXPECT_LE(*stamped, after) << stored;

    CachedBucket replacement = bucket(a1, "logs");
    replacement.accessible = "forbidden";
    replacement.tags = std::vector<TagPair>{};
    ASSERT_TRUE(upsert_bucket_cache_row(conn, replacement).ok());
    auto second = list_cached_buckets(conn, a1).value();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_FALSE(second[0].region.has_value());
    EXPECT_FALSE(second[0].versioning.has_value());
    EXPECT_EQ(second[0].accessible, "forbidden");
    ASSERT_TRUE(second[0].tags.has_value());
    EXPECT_TRUE(second[0].tags->empty());
    EXPECT_EQ(scalar_text(conn, "SELECT tags AS v FROM bucket_cache"), "[]");
}

// Rows written before the time stamps took the offset form keep the text they have.
TEST_F(BucketCacheTable, RowsAlreadyStoredKeepTheirTimeStampText) {
    exec(conn, "INSERT INTO bucket_cache (account_pk, name, accessible, fetched_at) VALUES ('" +
                   a1 + "', 'old', 'unknown', '2025-03-04T05:06:07Z')");
    ASSERT_TRUE(upsert_bucket_cache_row(conn, bucket(a1, "new")).ok());
    auto rows = list_cached_buckets(conn, a1).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "old");
    EXPECT_EQ(rows[1].fetched_at, "2025-03-04T05:06:07Z");
    EXPECT_TRUE(rows[0].fetched_at.ends_with("+00:00")) << rows[0].fetched_at;
}

TEST_F(BucketCacheTable, UnreadableTagsReadAsAbsentWithoutFailingTheRow) {
    for (const char* tags : {"", "not json", R"({"k":"v"})", R"([["k"]])", R"([["k",1]])"}) {
        ASSERT_TRUE(upsert_bucket_cache_row(conn, bucket(a1, "logs")).ok());
        auto stmt = conn.prepare("UPDATE bucket_cache SET tags = ?1");
        stmt->bind(1, tags);
        ASSERT_TRUE(stmt->run().ok());
        auto list = list_all_cached_buckets(conn);
        ASSERT_TRUE(list.ok()) << tags;
        EXPECT_FALSE(list->at(0).tags.has_value()) << tags;
    }
}

TEST_F(BucketCacheTable, ListsSortByBytesAndReplaceTouchesOneAccount) {
    for (const char* name : {"logs2", "logs.2", "Logs", "logs-2"})
        ASSERT_TRUE(upsert_bucket_cache_row(conn, bucket(a1, name)).ok());
    ASSERT_TRUE(upsert_bucket_cache_row(conn, bucket(a2, "logs-2")).ok());
    auto all = list_all_cached_buckets(conn).value();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].name, "Logs");
    EXPECT_EQ(all[1].name, "logs-2");
    EXPECT_EQ(all[2].name, "logs-2");
    EXPECT_EQ(all[3].name, "logs.2");
    EXPECT_EQ(all[4].name, "logs2");

    ASSERT_TRUE(replace_bucket_cache(conn, a1, {bucket(a1, "only")}).ok());
    auto one = list_cached_buckets(conn, a1).value();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "only");
    ASSERT_TRUE(replace_bucket_cache(conn, a1, {}).ok());
    EXPECT_TRUE(list_cached_buckets(conn, a1)->empty());
    EXPECT_EQ(list_cached_buckets(conn, a2)->size(), 1u);
    EXPECT_TRUE(list_cached_buckets(conn, "")->empty());
}

}  // namespace
}  // namespace orvane::store
