#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "store/accounts_table.hpp"
#include "store/bucket_cache_table.hpp"
#include "store/credentials_table.hpp"
#include "store_rows.hpp"
#include "support/test_db.hpp"

namespace orvane::store {
namespace {

using namespace testrows;

class AccountsTable : public ::testing::Test {
  protected:
    void SetUp() override { add_workspace(conn, "w1"); }
    store::Connection conn = orvane::testing::migrated_memory_db();
};

TEST_F(AccountsTable, InsertTrimsTheNameAndStartsDisconnected) {
    AuthMethod method;
    method.method = AuthMethod::StaticKeys{"AKIA1", true};
    auto a = insert_account(conn, "w1", "  Prod  ", " eu-west-1 ", std::string(" keep "), method);
    ASSERT_TRUE(a.ok()) << a.error().text();
    EXPECT_EQ(a->display_name, "Prod");
    EXPECT_EQ(a->region, " eu-west-1 ");
    EXPECT_EQ(a->notes, std::optional<std::string>(" keep "));
    EXPECT_EQ(a->status, AccountStatus::Disconnected);
    EXPECT_EQ(a->created_at, a->updated_at);
    EXPECT_EQ(a->created_at.size(), 20u);
    EXPECT_EQ(a->id.size(), 36u);

    auto stored = get_account(conn, a->id);
    ASSERT_TRUE(stored.ok()) << stored.error().text();
    EXPECT_EQ(*stored, *a);
    EXPECT_EQ(scalar_text(conn, "SELECT permission_checks AS v FROM aws_accounts"), "[]");
    EXPECT_EQ(scalar_text(conn, "SELECT status AS v FROM aws_accounts"), "disconnected");
    EXPECT_EQ(scalar_text(conn, "SELECT auth_method AS v FROM aws_accounts"),
              R"({"type":"access_key","accessKeyId":"AKIA1","hasSessionToken":true})");

    auto blank = insert_account(conn, "w1", "B", "r", std::string("   "), method);
    ASSERT_TRUE(blank.ok());
    EXPECT_FALSE(blank->notes.has_value());
    EXPECT_FALSE(get_account(conn, blank->id)->notes.has_value());
}

TEST_F(AccountsTable, InsertIntoAnUnknownWorkspaceFailsAndLeavesNoRow) {
    AuthMethod method;
    auto a = insert_account(conn, "nope", "x", "r", std::nullopt, method);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().kind(), ErrorKind::Database);
    EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) AS n FROM aws_accounts"), 0);
}

TEST_F(AccountsTable, ColumnsAreReadByTheirRules) {
    const auto a = add_account(conn, "w1", "gamma");
    add_account(conn, "w1", "alpha");
    add_account(conn, "w1", "Beta");
    exec(conn, "UPDATE aws_accounts SET status = 'Connected', is_root_identity = 2 WHERE id = '" +
                   a.id + "'");
    auto stored = get_account(conn, a.id).value();
    EXPECT_EQ(stored.status, AccountStatus::Unknown);
    EXPECT_TRUE(stored.is_root_identity);

    auto list = list_accounts(conn);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].display_name, "alpha");
    EXPECT_EQ((*list)[1].display_name, "Beta");
    EXPECT_EQ((*list)[2].display_name, "gamma");

    // An unknown word is written back as "unknown" on the next save.
    ASSERT_TRUE(save_account(conn, stored).ok());
    EXPECT_EQ(scalar_text(conn, "SELECT status AS v FROM aws_accounts WHERE id = '" + a.id + "'"),
              "unknown");
}

TEST_F(AccountsTable, UnreadableJsonColumnsFailTheWholeList) {
    struct Case {
        std::string sql;
        std::string message;
    };
    const Case cases[] = {
        {"UPDATE aws_accounts SET auth_method = 'not json'", ""},
        {R"(UPDATE aws_accounts SET auth_method = '{"type":"Profile","profileName":"p"}')",
         "Conversion error from type Text at index: 0, unknown variant `Profile`, expected one "
         "of `sso`, `profile`, `access_key`, `assume_role` at line 1 column "},
        {R"(UPDATE aws_accounts SET permission_checks = '[{"action":"a","decision":"maybe"}]')",
         "Conversion error from type Text at index: 0, unknown variant `maybe`, expected one of "
         "`allowed`, `denied`, `unknown` at line 1 column "},
        {"UPDATE aws_accounts SET permission_checks = '[] x'", ""},
        {"UPDATE aws_accounts SET permission_checks = ''", ""},
    };
    for (const auto& c : cases) {
        auto db = orvane::testing::migrated_memory_db();
        add_workspace(db, "w1");
        const auto a = add_account(db, "w1", "one");
        add_account(db, "w1", "two");
        ASSERT_TRUE(list_accounts(db).ok());
        exec(db, c.sql + " WHERE id = '" + a.id + "'");
        auto list = list_accounts(db);
        auto one = get_account(db, a.id);
        ASSERT_FALSE(list.ok()) << c.sql;
        ASSERT_FALSE(one.ok()) << c.sql;
        EXPECT_EQ(list.error().kind(), ErrorKind::Database);
        EXPECT_EQ(list.error().text().rfind("Conversion error from type Text at index: 0, ", 0), 0u)
            << list.error().text();
        if (!c.message.empty()) {
            EXPECT_EQ(list.error().text().rfind(c.message, 0), 0u) << list.error().text();
        }
    }
}

TEST_F(AccountsTable, SaveStampsUpdatedAtAndNeverRewritesCreatedAt) {
    auto a = add_account(conn, "w1", "one");
    exec(conn, "UPDATE aws_accounts SET created_at = 'C', updated_at = 'U'");
    a.status = AccountStatus::Connected;
    a.permission_checks = {{"iam:CreateUser", PermissionDecision::Allowed},
                           {"iam:GetUser", PermissionDecision::Denied}};
    a.account_id = "123456789012";
    const AwsAccount before = a;
    ASSERT_TRUE(save_account(conn, a).ok());
    EXPECT_EQ(a, before);
    auto stored = get_account(conn, a.id).value();
    EXPECT_EQ(stored.created_at, "C");
    EXPECT_EQ(stored.updated_at.size(), 20u);
    EXPECT_NE(stored.updated_at, "U");
    EXPECT_EQ(stored.status, AccountStatus::Connected);
    EXPECT_EQ(stored.permission_checks, a.permission_checks);
    EXPECT_EQ(stored.account_id, a.account_id);

    AwsAccount ghost = a;
    ghost.id = "ghost";
    auto missing = save_account(conn, ghost);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), AppError::not_found("AWS account not found"));
    EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) AS n FROM aws_accounts"), 1);
}

TEST_F(AccountsTable, DeleteCascadesToBucketsAndDetachesCredentials) {
    const auto a = add_account(conn, "w1", "one");
    CachedBucket bucket;
    bucket.account_pk = a.id;
    bucket.name = "logs";
    bucket.accessible = "unknown";
    ASSERT_TRUE(upsert_bucket_cache_row(conn, bucket).ok());
    ASSERT_TRUE(insert_credential_row(conn, make_credential("c1", "w1", a.id, "t1")).ok());

    ASSERT_TRUE(delete_account(conn, a.id).ok());
    EXPECT_EQ(count_rows(conn, "SELECT COUNT(*) AS n FROM bucket_cache"), 0);
    auto credential = get_credential(conn, "c1");
    ASSERT_TRUE(credential.ok());
    EXPECT_EQ(credential->account_pk, "");
    EXPECT_EQ(delete_account(conn, a.id).error(), AppError::not_found("AWS account not found"));
    EXPECT_EQ(get_account(conn, a.id).error(), AppError::not_found("AWS account not found"));
}

}  // namespace
}  // namespace orvane::store
