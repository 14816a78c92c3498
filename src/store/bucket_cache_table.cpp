/*
 * Keeps the buckets remembered per account in table bucket_cache, keyed by account_pk and name.
 * Rows are read by cached_bucket_from_row, which reads the tags JSON leniently. Every write goes
 * through one upsert statement whose conflict clause overwrites all the other columns.
 * replace_bucket_cache deletes all of an account's rows and then upserts the new list, so a bucket
 * left out of the list disappears.
 */
#include "store/bucket_cache_table.hpp"

#include "base/clock.hpp"

namespace orvane::store {

namespace {

// The key columns account_pk and name are never updated; on a conflict every other column takes
// the new value.
constexpr std::string_view k_upsert_sql =
    "INSERT INTO bucket_cache (account_pk, name, region, creation_date, accessible, versioning, "
    "tags, fetched_at)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)\n"
    "         ON CONFLICT(account_pk, name) DO UPDATE SET region = excluded.region, "
    "creation_date = excluded.creation_date,\n"
    "            accessible = excluded.accessible, versioning = excluded.versioning, "
    "tags = excluded.tags, fetched_at = excluded.fetched_at";

// Absent text, text that does not parse, and JSON that is not an array of [key, value] pairs all
// give nullopt, the same as tags never read; for example, {"a":"b"} gives no tags.
std::optional<std::vector<TagPair>> tags_from_text(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    auto parsed = json::parse(*text);
    if (!parsed)
        return std::nullopt;
    std::vector<TagPair> tags;
    // read returns an error on failure, and any error discards the tags read so far.
    if (json::read(parsed.value(), tags))
        return std::nullopt;
    return tags;
}

}  // namespace

Result<CachedBucket> cached_bucket_from_row(const Row& row) {
    CachedBucket b;
    ORVANE_TRY_ASSIGN(b.account_pk, row.text("account_pk"));
    ORVANE_TRY_ASSIGN(b.name, row.text("name"));
    ORVANE_TRY_ASSIGN(b.region, row.optional_text("region"));
    ORVANE_TRY_ASSIGN(b.creation_date, row.optional_text("creation_date"));
    // accessible and fetched_at are read as required text, while region, creation_date and
    // versioning may be null.
    ORVANE_TRY_ASSIGN(b.accessible, row.text("accessible"));
    ORVANE_TRY_ASSIGN(b.versioning, row.optional_text("versioning"));
    ORVANE_TRY_ASSIGN(std::optional<std::string> tags, row.optional_text("tags"));
    b.tags = tags_from_text(tags);
    ORVANE_TRY_ASSIGN(b.fetched_at, row.text("fetched_at"));
    return b;
}

// Stops at the first failing step or row read and returns that error, dropping the rows collected
// so far.
Result<std::vector<CachedBucket>> cached_buckets_from_rows(Statement& stmt) {
    std::vector<CachedBucket> buckets;
    while (true) {
        ORVANE_TRY_ASSIGN(bool has_row, stmt.step());
        if (!has_row)
            break;
        ORVANE_TRY_ASSIGN(CachedBucket bucket, cached_bucket_from_row(stmt.row()));
        buckets.push_back(std::move(bucket));
    }
    return buckets;
}

Result<std::vector<CachedBucket>> list_cached_buckets(Connection& conn,
                                                      std::string_view account_pk) {
    ORVANE_TRY_ASSIGN(
        Statement stmt,
        conn.prepare("SELECT * FROM bucket_cache WHERE account_pk = ?1 ORDER BY name"));
    stmt.bind(1, account_pk);
    return cached_buckets_from_rows(stmt);
}

// Rows from all accounts are ordered by name only, so the same name under two accounts appears
// adjacent in no set order.
Result<std::vector<CachedBucket>> list_all_cached_buckets(Connection& conn) {
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare("SELECT * FROM bucket_cache ORDER BY name"));
    return cached_buckets_from_rows(stmt);
}

// Absent tags are stored as NULL and an empty vector as "[]", so reading back keeps the
// difference; the bucket's own fetched_at is ignored.
Status upsert_bucket_cache_row(Connection& conn, const CachedBucket& b) {
    std::optional<std::string> tags;
    if (b.tags)
        tags = json::write(json::to_json(*b.tags));
    // Every write stamps its own time, in the form discovery and inspection answer.
    std::string now = clock::format_offset(clock::now());
    ORVANE_TRY_ASSIGN(Statement stmt, conn.prepare(k_upsert_sql));
    stmt.bind_all(b.account_pk, b.name, b.region, b.creation_date, b.accessible, b.versioning, tags,
                  now);
    return stmt.run();
}

// If an upsert fails, this returns at once, leaving the account with only the buckets written
// before it; the delete is not undone here.
Status replace_bucket_cache(Connection& conn, std::string_view account_pk,
                            const std::vector<CachedBucket>& buckets) {
    {
        ORVANE_TRY_ASSIGN(Statement stmt,
                          conn.prepare("DELETE FROM bucket_cache WHERE account_pk = ?1"));
        stmt.bind(1, account_pk);
        ORVANE_TRY(stmt.run());
    }
    for (const auto& bucket : buckets) ORVANE_TRY(upsert_bucket_cache_row(conn, bucket));
    return {};
}

}  // namespace orvane::store
