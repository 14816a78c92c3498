#pragma once
// The rows of table bucket_cache: the buckets remembered per account, listed by name in byte
// order, upserted one at a time or replaced for one account.

#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/cached_bucket.hpp"
#include "store/db.hpp"

namespace orvane::store {

// A tags text that does not read gives no tags; it never fails the row.
Result<CachedBucket> cached_bucket_from_row(const Row& row);
Result<std::vector<CachedBucket>> cached_buckets_from_rows(Statement& stmt);

Result<std::vector<CachedBucket>> list_cached_buckets(Connection& conn,
                                                      std::string_view account_pk);
Result<std::vector<CachedBucket>> list_all_cached_buckets(Connection& conn);
// Inserts or overwrites the row; fetched_at is always the time of this write.
Status upsert_bucket_cache_row(Connection& conn, const CachedBucket& bucket);
// Deletes the account's rows, then upserts each bucket; the caller holds the lock throughout.
Status replace_bucket_cache(Connection& conn, std::string_view account_pk,
                            const std::vector<CachedBucket>& buckets);

}  // namespace orvane::store
