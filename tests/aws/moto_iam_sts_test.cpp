// IAM and STS against moto, which verifies every signature and resolves keys to IAM users.

#include <gtest/gtest.h>

#include <algorithm>

#include "aws/aws_errors.hpp"
#include "aws/iam.hpp"
#include "aws/protocols.hpp"
#include "aws/sts.hpp"
#include "support/moto_server.hpp"

namespace orvane::aws {
namespace {

using testing::MotoServer;
using testing::test_config;

// Talks to moto directly, with no fake in between. Moto keeps its state across tests, so each test
// uses its own names and deletes what it creates.
class MotoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& moto = MotoServer::instance();
        ASSERT_TRUE(moto.running()) << moto.error();
    }
    static ClientConfig admin_config() {
        // test_config without a region argument, so its default region applies.
        return test_config(MotoServer::instance().endpoint(), MotoServer::instance().admin());
    }
    // Operations the program never sends, to set the scene (groups, inline policies).
    static void raw_iam(QueryBody body) {
        ServiceClient client(Service::Iam, Protocol::Query, admin_config());
        ASSERT_TRUE(call_query(client, "setup", body).ok());
    }
};

TEST_F(MotoTest, GetCallerIdentityNamesTheSigningUser) {
    StsClient sts(admin_config());
    auto identity = sts.get_caller_identity();
    ASSERT_TRUE(identity.ok()) << identity.error().description;
    // Moto's account id. The ARN must end with the user that owns the signing key, not any other
    // user.
    EXPECT_EQ(identity->account, "123456789012");
    ASSERT_TRUE(identity->arn);
    EXPECT_TRUE(identity->arn->ends_with(":user/orvane-test-admin")) << *identity->arn;
}

TEST_F(MotoTest, WrongSecretIsRefusedAsSignatureDoesNotMatch) {
    AwsCredentials wrong = MotoServer::instance().admin();
    // The key id stays valid and only the secret changes, so moto finds the user and rejects the
    // signature.
    wrong.secret_access_key = SecretString(std::string("not-the-secret"));
    StsClient sts(test_config(MotoServer::instance().endpoint(), wrong));
    auto identity = sts.get_caller_identity();
    ASSERT_FALSE(identity.ok());
    auto error = map_aws_failure("Verifying identity with STS", identity.error());
    EXPECT_EQ(error.kind(), ErrorKind::AwsAccessDenied);
    EXPECT_EQ(error.text(), "SignatureDoesNotMatch");
    // The message keeps the caller's context as a prefix before the service's own text.
    EXPECT_TRUE(error.aws_message().starts_with("Verifying identity with STS: "));
}

TEST_F(MotoTest, UnknownKeyIsRefused) {
    AwsCredentials stranger{"AKIAUNKNOWNKEY000000", SecretString(std::string("x")), {}, {}};
    StsClient sts(test_config(MotoServer::instance().endpoint(), stranger));
    auto identity = sts.get_caller_identity();
    ASSERT_FALSE(identity.ok());
    // Any access-denied code is accepted, without pinning which one moto chooses for an unknown
    // key.
    EXPECT_TRUE(is_access_denied_code(identity.error().service_code()))
        << identity.error().service_code();
}

TEST_F(MotoTest, UsersWithTagsBoundaryAndAbsence) {
    iam::IamClient iam(admin_config());
    // The request is {name, path, tags, permissions boundary}; the boundary is left empty and read
    // back as absent below.
    iam::CreateUserRequest request{"orvane-user-a",
                                   "/orvane/",
                                   {{"orvane:managed", "true"}, {"orvane:credential-id", "c-1"}},
                                   std::nullopt};
    auto created = iam.create_user(request);
    ASSERT_TRUE(created.ok()) << created.error().description;
    ASSERT_TRUE(created->has_value());
    EXPECT_EQ((*created)->path, "/orvane/");
    EXPECT_TRUE((*created)->create_date.has_value());

    auto read = iam.get_user("orvane-user-a");
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->has_value());
    // The user's path is embedded in the ARN between "user" and the name.
    EXPECT_EQ((*read)->arn, "arn:aws:iam::123456789012:user/orvane/orvane-user-a");
    std::vector<Tag> expected = {{"orvane:managed", "true"}, {"orvane:credential-id", "c-1"}};
    // Tags come back in the order they were created.
    EXPECT_EQ((*read)->tags, expected);
    EXPECT_FALSE((*read)->permissions_boundary_arn);

    // Creating the same user twice is an error with the service code, not a success.
    auto again = iam.create_user(request);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().service_code(), "EntityAlreadyExists");

    ASSERT_TRUE(iam.delete_user("orvane-user-a").ok());
    auto gone = iam.get_user("orvane-user-a");
    ASSERT_FALSE(gone.ok());
    // A missing user is an error, which map_aws_failure must classify as not found.
    EXPECT_TRUE(is_not_found(map_aws_failure("Reading IAM user", gone.error())));
    auto delete_again = iam.delete_user("orvane-user-a");
    ASSERT_FALSE(delete_again.ok());
    EXPECT_EQ(map_aws_failure("Deleting IAM user", delete_again.error()).text(), "NoSuchEntity");
}

TEST_F(MotoTest, ManagedPolicyVersionsAndAttachment) {
    iam::IamClient iam(admin_config());
    ASSERT_TRUE(iam.create_user({"orvane-user-p", "/orvane/", {}, std::nullopt}).ok());
    const std::string v1 =
        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:GetObject","Resource":"arn:aws:s3:::b/*"}]})";
    auto policy =
        iam.create_policy({"orvane-policy-p", "/orvane/", v1, "", {{"orvane:managed", "true"}}});
    ASSERT_TRUE(policy.ok()) << policy.error().description;
    ASSERT_TRUE(policy->has_value());
    // value_or("") makes a missing ARN fail the comparison below instead of dereferencing an empty
    // optional.
    const std::string arn = (*policy)->arn.value_or("");
    EXPECT_EQ(arn, "arn:aws:iam::123456789012:policy/orvane/orvane-policy-p");
    EXPECT_EQ((*policy)->default_version_id, "v1");

    const std::string v2 =
        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":["s3:GetObject","s3:PutObject"],"Resource":"arn:aws:s3:::b/*"}]})";
    // The new version is made the default, and exactly one of the two versions is reported as
    // default afterwards.
    auto version = iam.create_policy_version(arn, v2, true);
    ASSERT_TRUE(version.ok());
    ASSERT_TRUE(version->has_value());
    EXPECT_EQ((*version)->version_id, "v2");

    auto versions = iam.list_policy_versions(arn);
    ASSERT_TRUE(versions.ok());
    ASSERT_EQ(versions->items.size(), 2u);
    auto defaults = std::count_if(versions->items.begin(), versions->items.end(),
                                  [](const auto& v) { return v.is_default_version == true; });
    EXPECT_EQ(defaults, 1);

    auto document = iam.get_policy_version(arn, "v2");
    ASSERT_TRUE(document.ok());
    ASSERT_TRUE(document->has_value() && (*document)->document);
    EXPECT_NE((*document)->document->find("s3:PutObject"), std::string::npos);

    // v1 can be deleted only because v2 is now the default; IAM refuses to delete a policy's
    // default version.
    ASSERT_TRUE(iam.delete_policy_version(arn, "v1").ok());
    ASSERT_TRUE(iam.attach_user_policy("orvane-user-p", arn).ok());
    auto read = iam.get_policy(arn);
    ASSERT_TRUE(read.ok() && read->has_value());
    // The attachment count reflects the attach made just before.
    EXPECT_EQ((*read)->attachment_count, 1);
    EXPECT_EQ((*read)->tags, (std::vector<Tag>{{"orvane:managed", "true"}}));

    auto attached = iam.list_attached_user_policies("orvane-user-p");
    ASSERT_TRUE(attached.ok());
    ASSERT_EQ(attached->items.size(), 1u);
    EXPECT_EQ(attached->items[0].policy_arn, arn);

    ASSERT_TRUE(iam.detach_user_policy("orvane-user-p", arn).ok());
    // The policy is detached first, because IAM refuses to delete a policy that is still attached.
    ASSERT_TRUE(iam.delete_policy(arn).ok());
    auto missing = iam.get_policy(arn);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().service_code(), "NoSuchEntity");
    ASSERT_TRUE(iam.delete_user("orvane-user-p").ok());
}

TEST_F(MotoTest, ListPoliciesFollowsMarkersAcrossPages) {
    iam::IamClient iam(admin_config());
    const std::string document =
        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:ListBucket","Resource":"*"}]})";
    constexpr int kPolicies = 105;  // more than IAM's default page of 100
    for (int i = 0; i < kPolicies; ++i)
        ASSERT_TRUE(
            iam.create_policy({"paged-" + std::to_string(i), "/paging/", document, "", {}}).ok());
    int pages = 0;
    std::size_t seen = 0;
    // The scope is "Local" under the /paging/ path prefix, so only this test's 105 policies are
    // counted. The callback returns true to keep paging.
    auto status = iam.for_each_policy_page({"Local", "/paging/", std::nullopt},
                                           [&](iam::Page<iam::Policy>& page) {
                                               ++pages;
                                               seen += page.items.size();
                                               return true;
                                           });
    ASSERT_TRUE(status.ok()) << status.error().description;
    EXPECT_EQ(seen, static_cast<std::size_t>(kPolicies));
    EXPECT_GE(pages, 2);

    int stopped_after = 0;
    // Returning false after the first page must stop iteration, and the call still reports
    // success.
    ASSERT_TRUE(iam.for_each_policy_page({"Local", "/paging/", std::nullopt},
                                         [&](iam::Page<iam::Policy>&) {
                                             ++stopped_after;
                                             return false;
                                         })
                    .ok());
    EXPECT_EQ(stopped_after, 1);
}

TEST_F(MotoTest, AccessKeyLifecycle) {
    iam::IamClient iam(admin_config());
    ASSERT_TRUE(iam.create_user({"orvane-user-k", "/orvane/", {}, std::nullopt}).ok());
    auto key = iam.create_access_key("orvane-user-k");
    ASSERT_TRUE(key.ok()) << key.error().description;
    ASSERT_TRUE(key->has_value());
    EXPECT_EQ((*key)->status, "Active");
    // The secret is returned only by the creating call, so this is the one chance to read it.
    EXPECT_FALSE((*key)->secret_access_key.empty());
    const std::string id = (*key)->access_key_id;

    // The new key signs on its own.
    StsClient as_key(test_config(MotoServer::instance().endpoint(),
                                 AwsCredentials{id, (*key)->secret_access_key, {}, {}}));
    auto identity = as_key.get_caller_identity();
    ASSERT_TRUE(identity.ok()) << identity.error().description;
    EXPECT_TRUE(identity->arn->ends_with("user/orvane/orvane-user-k")) << *identity->arn;

    ASSERT_TRUE(iam.update_access_key("orvane-user-k", id, "Inactive").ok());
    auto listed = iam.list_access_keys("orvane-user-k");
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->items.size(), 1u);
    EXPECT_EQ(listed->items[0].access_key_id, id);
    EXPECT_EQ(listed->items[0].status, "Inactive");

    // Looking up a key's last use returns the name of the user who owns the key.
    auto used = iam.get_access_key_last_used(id);
    ASSERT_TRUE(used.ok()) << used.error().description;
    EXPECT_EQ(used->user_name, "orvane-user-k");

    ASSERT_TRUE(iam.delete_access_key("orvane-user-k", id).ok());
    auto after = iam.list_access_keys("orvane-user-k");
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after->items.empty());
    ASSERT_TRUE(iam.delete_user("orvane-user-k").ok());
}

TEST_F(MotoTest, DependencyInventoryAndRemovals) {
    iam::IamClient iam(admin_config());
    ASSERT_TRUE(iam.create_user({"orvane-user-d", "/", {}, std::nullopt}).ok());
    // Groups and inline policies are set up with raw Query calls, since IamClient only reads and
    // removes them.
    raw_iam(QueryBody("CreateGroup", "2010-05-08").add("GroupName", "readers"));
    raw_iam(QueryBody("AddUserToGroup", "2010-05-08")
                .add("GroupName", "readers")
                .add("UserName", "orvane-user-d"));
    raw_iam(
        QueryBody("PutUserPolicy", "2010-05-08")
            .add("UserName", "orvane-user-d")
            .add("PolicyName", "inline-one")
            .add(
                "PolicyDocument",
                R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:*","Resource":"*"}]})"));

    auto groups = iam.list_groups_for_user("orvane-user-d");
    ASSERT_TRUE(groups.ok());
    ASSERT_EQ(groups->items.size(), 1u);
    EXPECT_EQ(groups->items[0].group_name, "readers");
    auto inline_policies = iam.list_user_policies("orvane-user-d");
    ASSERT_TRUE(inline_policies.ok());
    EXPECT_EQ(inline_policies->items, std::vector<std::string>{"inline-one"});

    // A user without a console password has no login profile; that error must classify as not
    // found.
    auto profile = iam.get_login_profile("orvane-user-d");
    ASSERT_FALSE(profile.ok());
    EXPECT_TRUE(is_not_found(map_aws_failure("Reading login profile", profile.error())));

    // All three listings are made before any result is checked; each only has to succeed for a
    // user with none of these items.
    for (auto result : {iam.list_mfa_devices("orvane-user-d").ok(),
                        iam.list_signing_certificates("orvane-user-d").ok(),
                        iam.list_ssh_public_keys("orvane-user-d").ok()})
        EXPECT_TRUE(result);
    // Group membership and the inline policy are removed before delete_user, which IAM refuses
    // while they exist.
    ASSERT_TRUE(iam.remove_user_from_group("readers", "orvane-user-d").ok());
    ASSERT_TRUE(iam.delete_user_policy("orvane-user-d", "inline-one").ok());
    auto groups_after = iam.list_groups_for_user("orvane-user-d");
    ASSERT_TRUE(groups_after.ok());
    EXPECT_TRUE(groups_after->items.empty());
    ASSERT_TRUE(iam.delete_user("orvane-user-d").ok());
}

TEST_F(MotoTest, AccountAliases) {
    // Moto keeps this alias for the rest of the run, so the expected list holds exactly one name.
    raw_iam(QueryBody("CreateAccountAlias", "2010-05-08").add("AccountAlias", "orvane-test"));
    iam::IamClient iam(admin_config());
    auto aliases = iam.list_account_aliases();
    ASSERT_TRUE(aliases.ok());
    EXPECT_EQ(aliases->items, std::vector<std::string>{"orvane-test"});
}

}  // namespace
}  // namespace orvane::aws
