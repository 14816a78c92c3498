// boundaries_list through the command driver: the account is opened and its identity checked,
// then every customer-managed policy of the account is listed.

#include <gtest/gtest.h>

#include "accounts/accounts_test_bed.hpp"

namespace orvane::accounts_test {
namespace {

using BoundariesList = AccountsBed;

TEST_F(BoundariesList, ListsTheAccountsPoliciesThroughTheDriver) {
    const auto user = make_moto_user("boundaries-driver", true);
    Value account = ok_of(create(create_input(access_key_method(user.key_id), user.secret)));
    const std::string id = text_of(account, "id");

    aws::iam::IamClient admin(admin_config());
    ASSERT_TRUE(admin
                    .create_policy({"boundary-listed",
                                    "/limits/",
                                    R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow",)"
                                    R"("Action":"s3:ListBucket","Resource":"*"}]})",
                                    "",
                                    {{"team", "ops"}}})
                    .ok());

    AwsFake::instance().reset();
    Value listed = ok_of(call("boundaries_list", Value::object({{"accountPk", id}})));
    ASSERT_TRUE(listed.is_array()) << json::write(listed);
    const Value* found = nullptr;
    for (const auto& policy : listed.items())
        if (text_of(policy, "policyName") == "boundary-listed")
            found = &policy;
    ASSERT_TRUE(found) << json::write(listed);
    // IAM's listing leaves tags and descriptions out, which the defaults turn into [] and null.
    EXPECT_EQ(json::write(*found),
              R"({"policyName":"boundary-listed","arn":"arn:aws:iam::123456789012:policy/limits/)"
              R"(boundary-listed","defaultVersionId":"v1","attachmentCount":0,"tags":[],)"
              R"("description":null})");
    // The identity is checked before IAM is read.
    EXPECT_EQ(logged_count("GetCallerIdentity"), 1u);
    EXPECT_GE(logged_count("ListPolicies"), 1u);

    Value missing = call("boundaries_list", Value::object({{"accountPk", "no-such-account"}}));
    EXPECT_EQ(code_of(missing), "not_found") << json::write(missing);

    ok_of(call("vault_lock"));
    Value locked = call("boundaries_list", Value::object({{"accountPk", id}}));
    EXPECT_EQ(code_of(locked), "vault_locked") << json::write(locked);
}

}  // namespace
}  // namespace orvane::accounts_test
