// The SQLite access layer's own rules, apart from any table.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/accounts_table.hpp"
#include "store/bucket_cache_table.hpp"
#include "store/db.hpp"
#include "store_rows.hpp"
#include "support/test_db.hpp"

namespace orvane::store {
namespace {

using namespace store::testrows;

std::int64_t count_rows(Connection& conn, const std::string& table) {
    auto stmt = conn.prepare("SELECT count(*) AS n FROM " + table);
    EXPECT_TRUE(stmt.ok());
    auto has_row = stmt->step();
    EXPECT_TRUE(has_row.ok() && *has_row);
    auto count = stmt->row().integer("n");
    return count.ok() ? *count : -1;
}

// A row whose text is not UTF-8 can never be read back (every read of it fails), so no text
// that is not UTF-8 is ever written: the bind refuses it and the statement does not run.
TEST(Statement, TextThatIsNotUtf8IsNeverBound) {
    Connection conn = orvane::testing::migrated_memory_db();
    ASSERT_TRUE(conn.exec("CREATE TABLE t (v TEXT)").ok());
    const std::string refused[] = {
        "bad-\xff\xfe",  // bytes that never occur in UTF-8
        "En\xff"
        "abled",             // one such byte inside ordinary text
        "cut \xe2\x82",      // a sequence cut short
        "\xc0\xaf",          // an overlong form of '/'
        "\xed\xa0\x80",      // an encoded surrogate
        "\xf4\x90\x80\x80",  // past U+10FFFF
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(::testing::PrintToString(text));
        auto insert = conn.prepare("INSERT INTO t (v) VALUES (?1)");
        ASSERT_TRUE(insert.ok());
        insert->bind(1, text);
        auto outcome = insert->run();
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error(),
                  AppError::database("text for parameter 1 is not valid UTF-8 and is not stored"));
        // The same through an optional text and among other parameters.
        auto pair = conn.prepare("INSERT INTO t (v) VALUES (?1), (?2)");
        ASSERT_TRUE(pair.ok());
        pair->bind_all(std::string("fine"), std::optional<std::string>(text));
        auto second = pair->run();
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().text(),
                  "text for parameter 2 is not valid UTF-8 and is not stored");
    }
    EXPECT_EQ(count_rows(conn, "t"), 0);

    // Text beyond ASCII that is UTF-8 is stored and read back as it was, and a refused bind
    // does not outlive a reset of the statement.
    auto insert = conn.prepare("INSERT INTO t (v) VALUES (?1)");
    ASSERT_TRUE(insert.ok());
    insert->bind(1, std::string("bad-\xff"));
    ASSERT_FALSE(insert->run().ok());
    insert->reset();
    insert->bind(1, std::string("caf\xc3\xa9 \xf0\x9f\x98\x80"));
    ASSERT_TRUE(insert->run().ok());
    auto read = conn.prepare("SELECT v FROM t");
    ASSERT_TRUE(read.ok());
    auto has_row = read->step();
    ASSERT_TRUE(has_row.ok() && *has_row);
    auto text = read->row().text("v");
    ASSERT_TRUE(text.ok()) << text.error().text();
    EXPECT_EQ(*text, "caf\xc3\xa9 \xf0\x9f\x98\x80");
}

// The tables hold what AWS sent; whatever path such text takes, it stops at the store and
// the rows stay readable.
TEST(Statement, TablesRefuseTextFromAwsThatIsNotUtf8) {
    Connection conn = orvane::testing::migrated_memory_db();
    add_workspace(conn, "w1");
    store::AwsAccount account = add_account(conn, "w1", "one");

    store::CachedBucket bucket;
    bucket.account_pk = account.id;
    bucket.name = "bad-\xff\xfe";
    bucket.accessible = "unknown";
    bucket.fetched_at = "2026-01-01T00:00:00+00:00";
    auto named = store::upsert_bucket_cache_row(conn, bucket);
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error().kind(), ErrorKind::Database);
    bucket.name = "logs";
    bucket.versioning =
        "En\xff"
        "abled";
    EXPECT_FALSE(store::upsert_bucket_cache_row(conn, bucket).ok());
    EXPECT_EQ(count_rows(conn, "bucket_cache"), 0);

    account.caller_arn = "arn:aws:iam::123456789012:user/\xff";
    EXPECT_FALSE(store::save_account(conn, account).ok());
    auto accounts = store::list_accounts(conn);
    ASSERT_TRUE(accounts.ok()) << accounts.error().text();
    ASSERT_EQ(accounts->size(), 1u);
    EXPECT_FALSE(accounts->front().caller_arn);
}

}  // namespace
}  // namespace orvane::store
