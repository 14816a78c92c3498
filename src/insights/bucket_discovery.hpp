#pragma once
// Bucket discovery: an account's buckets listed from S3 page by page, the regions the listing
// leaves out looked up (a bounded number at a time), merged with what the cache already knew
// and written back as the account's whole set of rows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/cached_bucket.hpp"

namespace orvane::aws {
class S3Client;
struct AccountSession;
}  // namespace orvane::aws

namespace orvane::app {
struct AppState;
}  // namespace orvane::app

namespace orvane::insights {

// One bucket as the listing (and then the region lookup) gives it.
struct ListedBucket {
    std::string name;
    std::optional<std::string> region;
    std::optional<std::string> creation_date;

    bool operator==(const ListedBucket&) const = default;
};

// Region look-ups in flight at once. Each is one connection; thousands at once exhaust sockets
// and get throttled, which would silently cost buckets their regions.
inline constexpr std::size_t kRegionLookupConcurrency = 16;

// Every page of ListBuckets (1000 a page) in listing order, nameless and repeated entries
// skipped. Paging stops when a page has no token or repeats one already sent (an empty token
// is a token). A failed page fails the whole listing ("Listing S3 buckets").
Result<std::vector<ListedBucket>> list_all_buckets(aws::S3Client& s3);

// GetBucketLocation: no or empty constraint is "us-east-1", anything else as returned ("EU"
// stays "EU"). Any failure gives none.
std::optional<std::string> lookup_bucket_region(aws::S3Client& s3, const std::string& bucket);

// Fills in the region of every bucket that has none, at most `concurrency` look-ups at a time;
// each answer lands on its own bucket, so listing order is kept. A look-up that throws counts
// as a failed one.
void lookup_missing_regions(aws::S3Client& s3, std::vector<ListedBucket>& buckets,
                            std::size_t concurrency = kRegionLookupConcurrency);

// The rows that replace the account's cache: one per listed bucket in listing order, keeping
// the previous row's access word, versioning and tags (and its region when none was learned).
std::vector<store::CachedBucket> merge_listed_buckets(
    const std::vector<ListedBucket>& listed, const std::vector<store::CachedBucket>& previous,
    std::string_view account_pk, const std::string& fetched_at);

// Lists, looks up regions, then reads the previous rows, merges and replaces them in one
// transaction under one hold of the database lock (so an inspection cannot be lost in
// between). Nothing is held while S3 is asked; a failed listing leaves the cache untouched.
Result<std::vector<store::CachedBucket>> discover_buckets(app::AppState& state,
                                                          const aws::AccountSession& session,
                                                          std::string_view account_pk);

}  // namespace orvane::insights
