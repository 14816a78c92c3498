#include "insights/bucket_discovery.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app/state.hpp"
#include "aws/aws_errors.hpp"
#include "aws/config.hpp"
#include "aws/s3.hpp"
#include "base/clock.hpp"
#include "store/bucket_cache_table.hpp"

namespace orvane::insights {

namespace {

constexpr std::int32_t kPageSize = 1000;
constexpr std::string_view kHomeRegion = "us-east-1";

}  // namespace

Result<std::vector<ListedBucket>> list_all_buckets(aws::S3Client& s3) {
    std::vector<ListedBucket> listed;
    // A name is listed once; a service that serves a page again (the repeated token that ends
    // paging) must not turn one bucket into two answers for one row.
    std::unordered_set<std::string> seen;
    auto paged = s3.for_each_bucket_page(kPageSize, [&](aws::ListBucketsResponse& page) {
        for (auto& entry : page.buckets) {
            if (!entry.name || !seen.insert(*entry.name).second)
                continue;
            std::optional<std::string> created;
            if (entry.creation_date)
                created = aws::aws_date_text(*entry.creation_date);
            listed.push_back(
                {std::move(*entry.name), std::move(entry.bucket_region), std::move(created)});
        }
        return true;
    });
    if (!paged.ok())
        return aws::map_aws_failure("Listing S3 buckets", std::move(paged).error());
    return listed;
}

std::optional<std::string> lookup_bucket_region(aws::S3Client& s3, const std::string& bucket) {
    auto location = s3.get_bucket_location(bucket);
    if (!location.ok())
        return std::nullopt;
    if (!location->has_value() || (*location)->empty())
        return std::string(kHomeRegion);
    return std::move(*location);
}

void lookup_missing_regions(aws::S3Client& s3, std::vector<ListedBucket>& buckets,
                            std::size_t concurrency) {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < buckets.size(); ++i)
        if (!buckets[i].region)
            positions.push_back(i);
    if (positions.empty())
        return;

    // Workers take the next position in ascending order; each writes only its own bucket's
    // region, so no answer can land on another bucket whatever order they finish in.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (;;) {
            const std::size_t taken = next.fetch_add(1);
            if (taken >= positions.size())
                return;
            ListedBucket& bucket = buckets[positions[taken]];
            try {
                bucket.region = lookup_bucket_region(s3, bucket.name);
            } catch (...) {
                bucket.region.reset();
            }
        }
    };
    const std::size_t workers = std::clamp<std::size_t>(concurrency, 1, positions.size());
    std::vector<std::jthread> threads;
    threads.reserve(workers - 1);
    for (std::size_t i = 1; i < workers; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers still finish every look-up
        }
    }
    work();
}

std::vector<store::CachedBucket> merge_listed_buckets(
    const std::vector<ListedBucket>& listed, const std::vector<store::CachedBucket>& previous,
    std::string_view account_pk, const std::string& fetched_at) {
    // The first previous row of each name, compared byte by byte.
    std::unordered_map<std::string_view, const store::CachedBucket*> by_name;
    by_name.reserve(previous.size());
    for (const auto& row : previous) by_name.emplace(row.name, &row);

    std::vector<store::CachedBucket> merged;
    merged.reserve(listed.size());
    for (const auto& bucket : listed) {
        store::CachedBucket row;
        row.account_pk = std::string(account_pk);
        row.name = bucket.name;
        row.region = bucket.region;
        row.creation_date = bucket.creation_date;
        row.accessible = "unknown";
        row.fetched_at = fetched_at;
        if (const auto found = by_name.find(bucket.name); found != by_name.end()) {
            const store::CachedBucket* before = found->second;
            if (!row.region)
                row.region = before->region;
            row.accessible = before->accessible;
            row.versioning = before->versioning;
            row.tags = before->tags;
        }
        merged.push_back(std::move(row));
    }
    return merged;
}

Result<std::vector<store::CachedBucket>> discover_buckets(app::AppState& state,
                                                          const aws::AccountSession& session,
                                                          std::string_view account_pk) {
    aws::S3Client s3(aws::session_config(session));
    ORVANE_TRY_ASSIGN(std::vector<ListedBucket> listed, list_all_buckets(s3));
    lookup_missing_regions(s3, listed);

    return app::with_db(
        state, [&](store::Connection& conn) -> Result<std::vector<store::CachedBucket>> {
            ORVANE_TRY_ASSIGN(auto previous, store::list_cached_buckets(conn, account_pk));
            const std::string fetched_at = clock::format_offset(clock::now());
            auto merged = merge_listed_buckets(listed, previous, account_pk, fetched_at);
            // One commit for the whole set: a failure part-way leaves the previous rows, and
            // thousands of rows cost one journal sync rather than one each.
            ORVANE_TRY_ASSIGN(store::Transaction tx, store::Transaction::begin(conn));
            ORVANE_TRY(store::replace_bucket_cache(conn, account_pk, merged));
            ORVANE_TRY(tx.commit());
            return merged;
        });
}

}  // namespace orvane::insights
