// Bucket discovery in process: the merge rules, paging with its stop on a repeated token, the
// bounded region look-ups, and the one transaction that replaces an account's rows, against
// the fake's scripted S3 listing.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <future>
#include <string>
#include <vector>

#include "app/state.hpp"
#include "aws/config.hpp"
#include "aws/s3.hpp"
#include "insights/bucket_discovery.hpp"
#include "store/bucket_cache_table.hpp"
#include "support/moto_server.hpp"
#include "support/test_db.hpp"

namespace orvane::insights {
namespace {

using json::Value;
using store::CachedBucket;
using testing::AwsFake;

// ---- The merge ----------------------------------------------------------------------------

CachedBucket cached(std::string name, std::optional<std::string> region, std::string accessible,
                    std::optional<std::string> versioning,
                    std::optional<std::vector<store::TagPair>> tags) {
    return {"acct",
            std::move(name),
            std::move(region),
            "2020-01-01T00:00:00Z",
            std::move(accessible),
            std::move(versioning),
            std::move(tags),
            "old"};
}

TEST(MergeListedBuckets, KeepsWhatInspectionLearnedAndFillsNewBuckets) {
    const std::vector<CachedBucket> previous = {
        cached("inspected", "eu-west-1", "accessible", "Enabled", {{{"team", "data"}}}),
        cached("region-lost", "ap-south-1", "forbidden", std::nullopt,
               std::vector<store::TagPair>{}),
        cached("vanished", "us-east-1", "missing", std::nullopt, std::nullopt),
    };
    const std::vector<ListedBucket> listed = {
        {"new", std::nullopt, "2024-05-01T12:34:56Z"},
        {"inspected", "eu-west-2", std::nullopt},
        {"region-lost", std::nullopt, "2024-05-02T00:00:00Z"},
    };
    const auto merged = merge_listed_buckets(listed, previous, "acct", "now+00:00");
    const std::vector<CachedBucket> expected = {
        {"acct", "new", std::nullopt, "2024-05-01T12:34:56Z", "unknown", std::nullopt, std::nullopt,
         "now+00:00"},
        // A learned region wins over the remembered one; the creation date is the listing's.
        {"acct", "inspected", "eu-west-2", std::nullopt, "accessible", "Enabled",
         std::vector<store::TagPair>{{"team", "data"}}, "now+00:00"},
        {"acct", "region-lost", "ap-south-1", "2024-05-02T00:00:00Z", "forbidden", std::nullopt,
         std::vector<store::TagPair>{}, "now+00:00"},
    };
    EXPECT_EQ(merged, expected);
}

TEST(MergeListedBuckets, NamesCompareByteForByte) {
    const std::vector<CachedBucket> previous = {
        cached("Logs", "eu-west-1", "accessible", "Enabled", std::nullopt)};
    const auto merged =
        merge_listed_buckets({{"logs", std::nullopt, std::nullopt}}, previous, "acct", "t");
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].accessible, "unknown");
    EXPECT_EQ(merged[0].region, std::nullopt);
}

// ---- Against the fake's scripted listing ------------------------------------------------------

Value bucket_entry(const std::string& name, std::optional<std::string> region = std::nullopt,
                   std::optional<std::string> location = std::nullopt, bool denied = false) {
    Value b = Value::object({{"name", name}});
    if (region)
        b.add("region", *region);
    if (location)
        b.add("location", *location);
    if (denied)
        b.add("denied", true);
    return b;
}

std::vector<Value> logged(const std::string& op) {
    std::vector<Value> out;
    const Value log = AwsFake::instance().log();
    for (const auto& entry : log.items())
        if (entry.find("op")->as_string() == op)
            out.push_back(entry);
    return out;
}

class DiscoveryInProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(AwsFake::instance().running()) << AwsFake::instance().error();
        AwsFake::instance().reset();
        // The clients built from the session read their endpoint from the environment.
        ::setenv("AWS_ENDPOINT_URL", AwsFake::instance().endpoint().c_str(), 1);
        ::setenv("AWS_MAX_ATTEMPTS", "1", 1);
        state = testing::memory_state();
        with_conn([](store::Connection& c) {
            return c.exec(
                "INSERT INTO workspaces (id, name, created_at, updated_at) VALUES ('w', 'W', "
                "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');"
                "INSERT INTO aws_accounts (id, workspace_id, display_name, auth_method, region, "
                "created_at, updated_at) VALUES ('acct', 'w', 'Prod', "
                "'{\"type\":\"access_key\",\"accessKeyId\":\"AKIDEXAMPLE\",\"hasSessionToken\":"
                "false}', 'us-east-1', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z');");
        });
        session.region = "us-east-1";
        session.credentials.access_key_id = "AKIDEXAMPLE";
        session.credentials.secret_access_key = SecretString(std::string("fake-secret"));
    }

    template <typename F>
    void with_conn(F&& f) {
        auto status = app::with_db(*state, std::forward<F>(f));
        ASSERT_TRUE(status.ok()) << status.error().text();
    }

    std::vector<CachedBucket> rows() {
        auto listed = app::with_db(
            *state, [](store::Connection& c) { return store::list_cached_buckets(c, "acct"); });
        EXPECT_TRUE(listed.ok());
        return listed.ok() ? listed.value() : std::vector<CachedBucket>{};
    }

    void script(std::vector<Value> buckets, Value extra = Value::object()) {
        extra.add("s3_buckets", Value::array(std::move(buckets)));
        AwsFake::instance().control(extra);
    }

    std::unique_ptr<app::AppState> state;
    aws::AccountSession session;
};

TEST_F(DiscoveryInProcess, PagesOfAThousandInListingOrderWithLookupsOnlyWhereNeeded) {
    std::vector<Value> buckets;
    std::vector<std::string> expected_names;
    for (int i = 0; i < 2101; ++i) {
        const std::string name = "bucket-" + std::to_string(2101 - i);  // not name order
        if (i == 5) {
            buckets.push_back(Value::object({{"created", "2024-01-01T00:00:00Z"}}));  // nameless
            continue;
        }
        expected_names.push_back(name);
        if (i % 3 == 0)
            buckets.push_back(bucket_entry(name, std::nullopt, i % 2 ? "EU" : "eu-north-1"));
        else
            buckets.push_back(bucket_entry(name, "ap-southeast-2"));
    }
    script(buckets);

    auto found = discover_buckets(*state, session, "acct");
    ASSERT_TRUE(found.ok()) << found.error().text();
    ASSERT_EQ(found->size(), expected_names.size());
    std::size_t looked_up = 0;
    for (std::size_t i = 0, listing = 0; listing < buckets.size(); ++listing) {
        if (listing == 5)
            continue;
        const auto& bucket = (*found)[i++];
        EXPECT_EQ(bucket.name, expected_names[i - 1]);
        if (listing % 3 == 0) {
            ++looked_up;
            EXPECT_EQ(bucket.region, listing % 2 ? "EU" : "eu-north-1") << bucket.name;
        } else {
            EXPECT_EQ(bucket.region, "ap-southeast-2") << bucket.name;
        }
        EXPECT_EQ(bucket.creation_date, "2024-05-01T12:34:56Z");
        EXPECT_EQ(bucket.fetched_at, found->front().fetched_at);
    }
    EXPECT_TRUE(found->front().fetched_at.ends_with("+00:00")) << found->front().fetched_at;

    const auto pages = logged("ListBuckets");
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].find("path")->as_string(), "/?max-buckets=1000");
    EXPECT_EQ(pages[1].find("path")->as_string(), "/?continuation-token=1000&max-buckets=1000");
    EXPECT_EQ(pages[2].find("path")->as_string(), "/?continuation-token=2000&max-buckets=1000");
    EXPECT_EQ(logged("GetBucketLocation").size(), looked_up);
    EXPECT_EQ(rows().size(), expected_names.size());
}

// A service that keeps sending one token must not keep discovery paging; an empty token is
// still a token and is asked for once.
TEST_F(DiscoveryInProcess, ARepeatedTokenStopsPaging) {
    for (const std::string token : {"", "again"}) {
        SCOPED_TRACE("token '" + token + "'");
        AwsFake::instance().reset();
        script({bucket_entry("alpha", "us-east-1"), bucket_entry("beta", "us-east-1")},
               Value::object({{"s3_token", token}}));
        auto found = discover_buckets(*state, session, "acct");
        ASSERT_TRUE(found.ok()) << found.error().text();
        const auto pages = logged("ListBuckets");
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[1].find("path")->as_string(),
                  "/?continuation-token=" + token + "&max-buckets=1000");
        // The page served again adds no second answer for the same bucket.
        ASSERT_EQ(found->size(), 2u);
        EXPECT_EQ((*found)[0].name, "alpha");
        EXPECT_EQ((*found)[1].name, "beta");
    }
}

TEST_F(DiscoveryInProcess, AtMostSixteenLookupsInFlightEachLandingOnItsBucket) {
    std::vector<Value> buckets;
    for (int i = 0; i < 64; ++i)
        buckets.push_back(
            bucket_entry("b" + std::to_string(i), std::nullopt, "region-" + std::to_string(i)));
    script(buckets, Value::object({{"s3_latency", 0.03}}));
    auto found = discover_buckets(*state, session, "acct");
    ASSERT_TRUE(found.ok()) << found.error().text();
    ASSERT_EQ(found->size(), 64u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ((*found)[i].name, "b" + std::to_string(i));
        EXPECT_EQ((*found)[i].region, "region-" + std::to_string(i));
    }
    const Value stats = AwsFake::instance().stats();
    const auto peak = stats.find("s3_peak")->as_uint();
    EXPECT_LE(peak, kRegionLookupConcurrency);
    EXPECT_GT(peak, 1u) << "the look-ups should overlap";
}

TEST_F(DiscoveryInProcess, ADeniedLookupKeepsTheRememberedRegion) {
    script({bucket_entry("kept", std::nullopt, "eu-north-1"), bucket_entry("gone", "us-east-1")});
    ASSERT_TRUE(discover_buckets(*state, session, "acct").ok());

    script({bucket_entry("kept", std::nullopt, std::nullopt, true),
            bucket_entry("fresh", std::nullopt, std::nullopt, true)});
    auto found = discover_buckets(*state, session, "acct");
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].region, "eu-north-1");
    EXPECT_EQ((*found)[1].region, std::nullopt);
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);  // "gone" is no longer listed
    EXPECT_EQ(stored[0].name, "fresh");
    EXPECT_EQ(stored[1].name, "kept");

    script({});
    found = discover_buckets(*state, session, "acct");
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(found->empty());
    EXPECT_TRUE(rows().empty());
}

int count_commits(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

// Thousands of rows are written in one transaction: one commit, and a failure part-way leaves
// the previous rows as they were.
TEST_F(DiscoveryInProcess, TheReplacementIsOneTransaction) {
    std::vector<Value> buckets;
    for (int i = 0; i < 1500; ++i)
        buckets.push_back(bucket_entry("row-" + std::to_string(i), "us-west-2"));
    script(buckets);
    int commits = 0;
    {
        auto conn = state->db.lock();
        sqlite3_commit_hook((**conn).handle(), count_commits, &commits);
    }
    ASSERT_TRUE(discover_buckets(*state, session, "acct").ok());
    EXPECT_EQ(commits, 1);
    const auto before = rows();
    ASSERT_EQ(before.size(), 1500u);

    with_conn([](store::Connection& c) {
        return c.exec(
            "CREATE TRIGGER poison BEFORE INSERT ON bucket_cache WHEN NEW.name = 'poison' "
            "BEGIN SELECT RAISE(ABORT, 'poisoned row'); END;");
    });
    buckets.insert(buckets.begin() + 700, bucket_entry("poison", "us-west-2"));
    script(buckets);
    auto failed = discover_buckets(*state, session, "acct");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Database);
    EXPECT_NE(failed.error().text().find("poisoned row"), std::string::npos);
    EXPECT_EQ(rows(), before);
}

TEST_F(DiscoveryInProcess, AFailedPageLeavesTheCacheUntouched) {
    std::vector<Value> buckets;
    for (int i = 0; i < 1001; ++i)
        buckets.push_back(bucket_entry("k" + std::to_string(i), "eu-west-1"));
    script(buckets);
    ASSERT_TRUE(discover_buckets(*state, session, "acct").ok());
    const auto before = rows();

    buckets[0] = bucket_entry("renamed", "eu-west-1");  // would show if anything were written
    script(buckets,
           Value::object({{"faults", Value::array({Value::object({{"op", "ListBuckets"},
                                                                  {"kind", "error"},
                                                                  {"status", 500},
                                                                  {"code", "InternalError"},
                                                                  {"message", "try later"},
                                                                  {"skip", 1}})})}}));
    auto failed = discover_buckets(*state, session, "acct");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), ErrorKind::Aws);
    EXPECT_EQ(failed.error().text(), "InternalError");
    EXPECT_EQ(failed.error().aws_message(), "Listing S3 buckets: try later");
    EXPECT_EQ(rows(), before);
}

// No lock is held while S3 is asked: another user of the database gets it while the listing
// waits for its answer.
TEST_F(DiscoveryInProcess, TheDatabaseStaysFreeWhileS3IsAsked) {
    script({bucket_entry("slow", std::nullopt, "eu-west-1")}, Value::object({{"s3_latency", 1.5}}));
    auto discovery =
        std::async(std::launch::async, [&] { return discover_buckets(*state, session, "acct"); });
    while (logged("ListBuckets").empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto probe = std::async(std::launch::async, [&] { return state->db.lock().has_value(); });
    ASSERT_EQ(probe.wait_for(std::chrono::milliseconds(1000)), std::future_status::ready)
        << "the database lock was held across the S3 call";
    EXPECT_TRUE(probe.get());
    EXPECT_TRUE(discovery.get().ok());
}

}  // namespace
}  // namespace orvane::insights
