// IamApi against moto (signatures verified) and, for what moto cannot do (simulation,
// injected failures, looking at the requests sent), our fake forwarding to moto.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "aws/aws_errors.hpp"
#include "aws/protocols.hpp"
#include "aws/sts.hpp"
#include "iam/iam_api.hpp"
#include "support/moto_server.hpp"

namespace orvane::iam {
namespace {

using testing::AwsFake;
using testing::MotoServer;
using testing::test_config;

const std::string kDocument =
    R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:GetObject","Resource":"arn:aws:s3:::b/*"}]})";

std::string document_with(const std::string& action) {
    return R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":")" + action +
           R"(","Resource":"*"}]})";
}

class IamApiTest : public ::testing::Test {
  protected:
    // Both servers are shared by every test, so a test that finds either one down fails here with
    // that server's own error text instead of failing later on an unexplained call.
    void SetUp() override {
        ASSERT_TRUE(MotoServer::instance().running()) << MotoServer::instance().error();
        ASSERT_TRUE(fake().running()) << fake().error();
        // Starts each test with an empty request log and none of the answers, faults or
        // credentials an earlier test told the fake to use.
        fake().reset();
    }
    static AwsFake& fake() { return AwsFake::instance(); }
    // Straight to moto.
    static AwsIamApi moto_iam() {
        // Calls made this way never reach the fake, so they never show up in ops() or params().
        return AwsIamApi(
            test_config(MotoServer::instance().endpoint(), MotoServer::instance().admin()));
    }
    // Through the fake, which logs every request and forwards what it does not serve.
    static AwsIamApi fake_iam() {
        // Uses the same admin credentials as moto_iam(), so only the route differs and both can
        // act on the same users and policies.
        return AwsIamApi(test_config(fake().endpoint(), MotoServer::instance().admin()));
    }
    // Operations the program never sends, to set the scene.
    static void raw_iam(const aws::QueryBody& body) {
        aws::ServiceClient client(
            aws::Service::Iam, aws::Protocol::Query,
            test_config(MotoServer::instance().endpoint(), MotoServer::instance().admin()));
        // A fatal assertion inside this void helper only returns from the helper: a failed setup
        // marks the test as failed, but the caller's next line still runs.
        auto answer = aws::call_query(client, "setup", body);
        ASSERT_TRUE(answer.ok()) << answer.error().description;
    }
    static aws::QueryBody query(std::string_view action) {
        // Callers chain add(name, value) onto the result, and it goes to call_query in raw_iam.
        return aws::QueryBody(action, "2010-05-08");
    }
    // The operation names the fake received, in order.
    static std::vector<std::string> ops() {
        std::vector<std::string> out;
        const auto log = fake().log();
        // The log keeps the order in which requests reached the fake, including requests it
        // refused because of a fault.
        for (const auto& entry : log.items()) out.push_back(entry.find("op")->as_string());
        return out;
    }
    // The parameter names of each request for one operation.
    static std::vector<std::set<std::string>> params(std::string_view op) {
        // Only parameter names are kept, and in the form the body carries them:
        // "Action=CreateUser&Version=2010-05-08&UserName=u&Path=%2F" gives {Action, Version,
        // UserName, Path}. Values are dropped, and a repeated name counts once.
        std::vector<std::set<std::string>> out;
        const auto log = fake().log();
        for (const auto& entry : log.items()) {
            if (entry.find("op")->as_string() != op)
                continue;
            std::set<std::string> keys;
            std::string body = entry.find("body")->as_string();
            std::size_t start = 0;
            // An empty body, or one ending in '&', adds an empty name: at start == size the
            // substring is empty, find gives npos and the loop breaks.
            while (start <= body.size()) {
                auto end = body.find('&', start);
                // When end is npos, npos - start is larger than what remains, so substr takes the
                // rest of the body.
                auto pair = body.substr(start, end - start);
                // A pair without '=' keeps its whole text as the name, because find returns npos.
                keys.insert(pair.substr(0, pair.find('=')));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
            out.push_back(std::move(keys));
        }
        return out;
    }
    static void fault(json::Value faults) {
        // Each fault object names the operation it hits, the kind of failure and, for errors, the
        // status, code and message.
        fake().control(json::Value::object({{"faults", std::move(faults)}}));
    }
    // The default 403 AccessDenied comes back as ErrorKind::AwsAccessDenied. Passing
    // "ServiceFailure", 400 gives a plain ErrorKind::Aws, as the failure matrix below relies on.
    static json::Value denied(std::string_view op, std::string code = "AccessDenied",
                              int status = 403) {
        return json::Value::object({{"op", op},
                                    {"kind", "error"},
                                    {"status", status},
                                    {"code", std::move(code)},
                                    {"message", "refused for the test"}});
    }
};

// The message must begin with the operation's label and ": ". For example, a duplicate user gives
// "Creating IAM user: " followed by the server's own text.
void expect_aws_error(const AppError& error, ErrorKind kind, std::string_view code,
                      std::string_view label) {
    EXPECT_EQ(error.kind(), kind) << error.aws_message();
    EXPECT_EQ(error.text(), code);
    EXPECT_TRUE(error.aws_message().starts_with(std::string(label) + ": ")) << error.aws_message();
}

TEST_F(IamApiTest, UsersWithPathTagsBoundaryAndAbsence) {
    auto iam = moto_iam();
    // The boundary policy is made straight on moto, so the only CreateUser the fake logs is the
    // one below.
    auto boundary = iam.create_policy("iamapi-boundary", "/boundaries/", kDocument, "", {});
    ASSERT_TRUE(boundary.ok()) << boundary.error().aws_message();

    // The tags are out of key order, and one has an empty value. Reading them back unchanged shows
    // that order and empty values survive, and the empty "a" value is still sent as
    // Tags.member.3.Value.
    const TagList tags = {{"orvane:managed", "true"}, {"b", "2"}, {"a", ""}};
    auto created = fake_iam().create_user("iamapi-user-a", "/orvane/", tags, boundary->arn);
    ASSERT_TRUE(created.ok()) << created.error().aws_message();
    // The ARN puts the path "/orvane/" between "user" and the name.
    EXPECT_EQ(created->arn, "arn:aws:iam::123456789012:user/orvane/iamapi-user-a");
    const auto sent = params("CreateUser");
    ASSERT_EQ(sent.size(), 1u);
    for (const auto* key :
         {"Path", "PermissionsBoundary", "Tags.member.1.Key", "Tags.member.3.Value"})
        EXPECT_EQ(sent[0].count(key), 1u) << key;

    auto read = iam.get_user("iamapi-user-a");
    ASSERT_TRUE(read.ok()) << read.error().aws_message();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->user_name, "iamapi-user-a");
    EXPECT_EQ((*read)->tags, tags);
    // Either a whole second or a fraction of one to six digits is accepted, always ending in Z.
    EXPECT_TRUE(std::regex_match((*read)->created,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,6})?Z)")))
        << (*read)->created;

    // With no tags and no boundary, the answer has an empty tag list and no boundary ARN.
    auto plain = iam.create_user("iamapi-user-plain", "/", {}, std::nullopt);
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain->tags.empty());
    EXPECT_FALSE(plain->permissions_boundary_arn);

    // The name already exists; a different path or tag set does not matter.
    auto again = iam.create_user("iamapi-user-a", "/orvane/", {}, std::nullopt);
    ASSERT_FALSE(again.ok());
    expect_aws_error(again.error(), ErrorKind::Aws, "EntityAlreadyExists", "Creating IAM user");

    for (const auto* name : {"iamapi-user-a", "iamapi-user-plain"})
        ASSERT_TRUE(iam.delete_user(name).ok());
    // Only reading a user takes not found as absence; deleting it again is a failure.
    auto gone = iam.get_user("iamapi-user-a");
    ASSERT_TRUE(gone.ok()) << gone.error().aws_message();
    // Absence comes back as an ok result holding an empty optional, not as an error.
    EXPECT_FALSE(gone->has_value());
    auto delete_again = iam.delete_user("iamapi-user-a");
    ASSERT_FALSE(delete_again.ok());
    expect_aws_error(delete_again.error(), ErrorKind::Aws, "NoSuchEntity", "Deleting IAM user");
    ASSERT_TRUE(iam.delete_policy(boundary->arn).ok());
}

TEST_F(IamApiTest, UserBoundaryIsReadFromTheAnswer) {
    // The fake serves this canned XML itself, so user "b" need not exist on moto.
    fake().control(json::Value::object(
        {{"answers",
          json::Value::object(
              {{"GetUser",
                "<GetUserResponse><GetUserResult><User><Path>/</Path><UserName>b</UserName>"
                "<UserId>AIDA1</UserId><Arn>arn:aws:iam::123456789012:user/b</Arn>"
                "<CreateDate>2024-05-01T12:34:56.500Z</CreateDate><PermissionsBoundary>"
                "<PermissionsBoundaryType>Policy</PermissionsBoundaryType>"
                "<PermissionsBoundaryArn>arn:aws:iam::123456789012:policy/limit"
                "</PermissionsBoundaryArn></PermissionsBoundary></User></GetUserResult>"
                "</GetUserResponse>"}})}}));
    auto user = fake_iam().get_user("b");
    ASSERT_TRUE(user.ok() && user->has_value());
    // The boundary ARN is taken from the PermissionsBoundary element nested inside User.
    EXPECT_EQ((*user)->permissions_boundary_arn, "arn:aws:iam::123456789012:policy/limit");
    // The fraction ".500" comes back as ".5": trailing zeros of the fraction are dropped from the
    // time read.
    EXPECT_EQ((*user)->created, "2024-05-01T12:34:56.5Z");
    // An answer with no Tags element gives an empty list, not an error.
    EXPECT_TRUE((*user)->tags.empty());
}

TEST_F(IamApiTest, CreateUserSendsPathAlwaysBoundaryAndTagsOnlyWhenGiven) {
    auto iam = fake_iam();
    ASSERT_TRUE(iam.create_user("iamapi-user-sent", "/", {}, std::nullopt).ok());
    ASSERT_TRUE(iam.create_policy("iamapi-sent", "/sent/", kDocument, "", {}).ok());
    auto sent = params("CreateUser");
    ASSERT_EQ(sent.size(), 1u);
    // No PermissionsBoundary or Tags names are sent when they are not given. Path is sent even
    // when it is just "/".
    EXPECT_EQ(sent[0], (std::set<std::string>{"Action", "Version", "UserName", "Path"}));
    auto policy = params("CreatePolicy");
    ASSERT_EQ(policy.size(), 1u);
    // Description is sent even though an empty string was passed.
    EXPECT_EQ(policy[0], (std::set<std::string>{"Action", "Version", "PolicyName", "Path",
                                                "PolicyDocument", "Description"}));
    auto summary = iam.find_policy("/sent/", "iamapi-sent");
    ASSERT_TRUE(summary.ok() && summary->has_value());
    ASSERT_TRUE(iam.delete_policy((*summary)->arn).ok());
    ASSERT_TRUE(iam.delete_user("iamapi-user-sent").ok());
    auto listing = params("ListPolicies");
    ASSERT_FALSE(listing.empty());
    // find_policy lists by path prefix with a Scope. Its first page has no Marker.
    EXPECT_EQ(listing[0], (std::set<std::string>{"Action", "Version", "Scope", "PathPrefix"}));
}

TEST_F(IamApiTest, ManagedPolicyVersionsDefaultAndLimits) {
    auto iam = moto_iam();
    // moto re-encodes the form before checking the signature, so a blank in a value fails
    // there (IAM itself hashes the body as sent): the description holds none.
    auto policy = iam.create_policy("iamapi-versions", "/orvane/", kDocument, "first-words",
                                    {{"orvane:managed", "true"}, {"orvane:marker", "m"}});
    ASSERT_TRUE(policy.ok()) << policy.error().aws_message();
    EXPECT_EQ(policy->policy_name, "iamapi-versions");
    EXPECT_EQ(policy->arn, "arn:aws:iam::123456789012:policy/orvane/iamapi-versions");
    // A new policy's only version, v1, is its default.
    EXPECT_EQ(policy->default_version_id, "v1");
    const std::string arn = policy->arn;

    auto read = iam.get_policy(arn);
    ASSERT_TRUE(read.ok() && read->has_value());
    EXPECT_EQ((*read)->tags, (TagList{{"orvane:managed", "true"}, {"orvane:marker", "m"}}));
    EXPECT_EQ((*read)->description, "first-words");
    EXPECT_EQ((*read)->attachment_count, 0);

    // The new version's id comes back, and the listing and get_policy below show that it also
    // became the default.
    auto v2 = iam.create_policy_version(arn, document_with("s3:PutObject"));
    ASSERT_TRUE(v2.ok()) << v2.error().aws_message();
    EXPECT_EQ(*v2, "v2");
    auto versions = iam.list_policy_versions(arn);
    ASSERT_TRUE(versions.ok());
    ASSERT_EQ(versions->size(), 2u);
    // Exactly one of the two versions is the default: v2.
    for (const auto& version : *versions)
        EXPECT_EQ(version.is_default, version.version_id == "v2") << version.version_id;
    auto after = iam.get_policy(arn);
    ASSERT_TRUE(after.ok() && after->has_value());
    EXPECT_EQ((*after)->default_version_id, "v2");

    auto document = iam.get_policy_version(arn, "v2");
    ASSERT_TRUE(document.ok()) << document.error().aws_message();
    // The document read back equals, character for character, the text that was sent.
    EXPECT_EQ(*document, document_with("s3:PutObject"));
    auto first = iam.get_policy_version(arn, "v1");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, kDocument);

    // IAM keeps five versions: the sixth is refused, and making room is the caller's job.
    for (int i = 3; i <= 5; ++i)
        ASSERT_TRUE(
            iam.create_policy_version(arn, document_with("s3:Get" + std::to_string(i))).ok());
    // v3 to v5 were made just above, so v1 to v5 exist and this sixth version is refused.
    auto sixth = iam.create_policy_version(arn, document_with("s3:GetSix"));
    ASSERT_FALSE(sixth.ok());
    expect_aws_error(sixth.error(), ErrorKind::Aws, "LimitExceeded", "Updating IAM policy");

    auto missing_version = iam.get_policy_version(arn, "v9");
    ASSERT_FALSE(missing_version.ok());
    expect_aws_error(missing_version.error(), ErrorKind::Aws, "NoSuchEntity",
                     "Reading IAM policy version");

    // v1 can be deleted because v2 is now the default. A second delete of v1 then reports
    // NoSuchEntity.
    ASSERT_TRUE(iam.delete_policy_version(arn, "v1").ok());
    auto deleted_again = iam.delete_policy_version(arn, "v1");
    ASSERT_FALSE(deleted_again.ok());
    expect_aws_error(deleted_again.error(), ErrorKind::Aws, "NoSuchEntity",
                     "Deleting IAM policy version");

    ASSERT_TRUE(iam.create_user("iamapi-user-p", "/", {}, std::nullopt).ok());
    // Attaching the policy to a user raises its attachment count from 0 to 1.
    ASSERT_TRUE(iam.attach_user_policy("iamapi-user-p", arn).ok());
    auto attached = iam.get_policy(arn);
    ASSERT_TRUE(attached.ok() && attached->has_value());
    EXPECT_EQ((*attached)->attachment_count, 1);
    ASSERT_TRUE(iam.detach_user_policy("iamapi-user-p", arn).ok());
    // Detaching again fails. Only the label is checked here, not the error code.
    auto detach_again = iam.detach_user_policy("iamapi-user-p", arn);
    ASSERT_FALSE(detach_again.ok());
    EXPECT_TRUE(detach_again.error().aws_message().starts_with("Detaching IAM policy: "));

    ASSERT_TRUE(iam.delete_policy(arn).ok());
    // After the delete, get_policy reports absence, while a second delete is an error.
    auto gone = iam.get_policy(arn);
    ASSERT_TRUE(gone.ok()) << gone.error().aws_message();
    EXPECT_FALSE(gone->has_value());
    auto delete_again = iam.delete_policy(arn);
    ASSERT_FALSE(delete_again.ok());
    expect_aws_error(delete_again.error(), ErrorKind::Aws, "NoSuchEntity", "Deleting IAM policy");
    ASSERT_TRUE(iam.delete_user("iamapi-user-p").ok());
}

TEST_F(IamApiTest, FindAndListPoliciesOverEveryPage) {
    auto iam = moto_iam();
    constexpr int kPolicies = 103;  // more than IAM's page of 100
    for (int i = 0; i < kPolicies; ++i)
        ASSERT_TRUE(iam.create_policy("iamapi-page-" + std::to_string(i), "/iamapi-pages/",
                                      kDocument, "", {})
                        .ok());

    // The listing may hold other policies as well, so only names with this test's prefix are
    // counted.
    auto listed = iam.list_policies();
    ASSERT_TRUE(listed.ok()) << listed.error().aws_message();
    std::vector<std::string> ours;
    for (const auto& policy : *listed)
        if (policy.policy_name.starts_with("iamapi-page-"))
            ours.push_back(policy.policy_name);
    EXPECT_EQ(ours.size(), static_cast<std::size_t>(kPolicies));

    // Going through the fake lets the test count ListPolicies requests, one per page.
    auto counted = fake_iam();
    // A name on the first page ends the search there.
    auto first = counted.find_policy("/iamapi-pages/", "iamapi-page-0");
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ((*first)->arn, "arn:aws:iam::123456789012:policy/iamapi-pages/iamapi-page-0");
    // A single request shows that the search stopped after the page that held the name.
    EXPECT_EQ(params("ListPolicies").size(), 1u);

    fake().reset();
    // Names match case-sensitively, so this finds nothing. It must read both pages (103 policies:
    // 100 on the first page and 3 on the second) before returning absence.
    auto other_case = counted.find_policy("/iamapi-pages/", "IAMAPI-PAGE-0");
    ASSERT_TRUE(other_case.ok());
    EXPECT_FALSE(other_case->has_value());
    const auto pages = params("ListPolicies");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].count("Marker"), 0u);
    // Only the follow-up request carries the Marker that the first page handed back.
    EXPECT_EQ(pages[1].count("Marker"), 1u);

    // The last policy lies on the second page.
    auto last =
        counted.find_policy("/iamapi-pages/", "iamapi-page-" + std::to_string(kPolicies - 1));
    // Finding the last policy needs the second page.
    ASSERT_TRUE(last.ok() && last->has_value());

    // A failed second page fails the whole listing, nothing of the first page kept.
    fake().reset();
    auto second_page_fault = denied("ListPolicies");
    // With skip set to 1, the fault lets the first ListPolicies through and refuses the second, so
    // the first page succeeds and the second page fails.
    second_page_fault.add("skip", 1);
    fault(json::Value::array({second_page_fault}));
    auto failed = counted.list_policies();
    ASSERT_FALSE(failed.ok());
    expect_aws_error(failed.error(), ErrorKind::AwsAccessDenied, "AccessDenied",
                     "Listing IAM policies");
    // The refused request is logged too, which is why two requests are counted.
    EXPECT_EQ(params("ListPolicies").size(), 2u);

    // reset also clears the fault, so the fault is set again. A name that is not there forces the
    // second page, and that failure fails find_policy instead of giving absence.
    fake().reset();
    fault(json::Value::array({second_page_fault}));
    auto failed_find = counted.find_policy("/iamapi-pages/", "not-there");
    ASSERT_FALSE(failed_find.ok());
    expect_aws_error(failed_find.error(), ErrorKind::AwsAccessDenied, "AccessDenied",
                     "Listing IAM policies");

    // The ARNs are built from the path and name used when the policies were created.
    for (int i = 0; i < kPolicies; ++i)
        ASSERT_TRUE(iam.delete_policy("arn:aws:iam::123456789012:policy/iamapi-pages/iamapi-page-" +
                                      std::to_string(i))
                        .ok());
    // With every policy gone, the search gives absence rather than an error.
    auto empty = iam.find_policy("/iamapi-pages/", "iamapi-page-0");
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->has_value());
}

TEST_F(IamApiTest, AccessKeyLifecycle) {
    auto iam = fake_iam();
    ASSERT_TRUE(iam.create_user("iamapi-user-k", "/orvane/", {}, std::nullopt).ok());
    auto first = iam.create_access_key("iamapi-user-k");
    ASSERT_TRUE(first.ok()) << first.error().aws_message();
    EXPECT_EQ(first->status, store::AwsKeyStatus::Active);
    // The secret returned is 40 characters long.
    EXPECT_EQ(first->secret_access_key.size(), 40u);
    ASSERT_TRUE(first->create_date);
    EXPECT_TRUE(first->create_date->ends_with("Z"));
    auto second = iam.create_access_key("iamapi-user-k");
    ASSERT_TRUE(second.ok());
    auto third = iam.create_access_key("iamapi-user-k");
    // A third key is refused for this user after two were made, with the kind Aws.
    ASSERT_FALSE(third.ok());
    expect_aws_error(third.error(), ErrorKind::Aws, "LimitExceeded", "Creating access key");

    // The new key signs on its own, so the secret we hold is the one IAM made.
    aws::StsClient as_key(
        test_config(MotoServer::instance().endpoint(),
                    aws::AwsCredentials{first->access_key_id, first->secret_access_key,
                                        std::nullopt, std::nullopt}));
    auto self = as_key.get_caller_identity();
    ASSERT_TRUE(self.ok()) << self.error().description;
    // The caller's ARN ends with the user's path and name, which ties the key to this user.
    EXPECT_TRUE(self->arn.value_or("").ends_with(":user/orvane/iamapi-user-k"));

    // Deactivating the second key is checked below, both in the listing and in the request body
    // sent.
    ASSERT_TRUE(
        iam.update_access_key("iamapi-user-k", second->access_key_id, KeyActivation::Inactive)
            .ok());
    auto keys = iam.list_access_keys("iamapi-user-k");
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 2u);
    for (const auto& key : *keys) {
        EXPECT_EQ(key.status, key.access_key_id == second->access_key_id
                                  ? store::AwsKeyStatus::Inactive
                                  : store::AwsKeyStatus::Active);
        EXPECT_TRUE(key.create_date);
    }
    // This is the only UpdateAccessKey so far; the one that reactivates the key comes later.
    const auto updates = params("UpdateAccessKey");
    ASSERT_EQ(updates.size(), 1u);
    auto log = fake().log();
    bool saw_inactive = false;
    // The loop keeps the verdict from the last UpdateAccessKey entry in the log, which is the only
    // one here.
    for (const auto& entry : log.items())
        if (entry.find("op")->as_string() == "UpdateAccessKey")
            saw_inactive =
                entry.find("body")->as_string().find("Status=Inactive") != std::string::npos;
    EXPECT_TRUE(saw_inactive);
    // Listing keys sends only the user name, with no paging names.
    EXPECT_EQ(params("ListAccessKeys")[0],
              (std::set<std::string>{"Action", "Version", "UserName"}));
    // The second key is made active again before the last-used checks.
    ASSERT_TRUE(
        iam.update_access_key("iamapi-user-k", second->access_key_id, KeyActivation::Active).ok());

    // Never used: IAM says "N/A", which reads as absent.
    auto unused = iam.get_access_key_last_used(second->access_key_id);
    ASSERT_TRUE(unused.ok()) << unused.error().aws_message();
    EXPECT_FALSE(unused->last_used_date);
    EXPECT_FALSE(unused->service_name);
    EXPECT_FALSE(unused->region);
    // The get_caller_identity call above was signed with the first key, so this key is expected to
    // show a last-used time.
    auto used = iam.get_access_key_last_used(first->access_key_id);
    ASSERT_TRUE(used.ok());
    ASSERT_TRUE(used->last_used_date);
    EXPECT_TRUE(used->last_used_date->ends_with("Z"));

    for (const auto& id : {first->access_key_id, second->access_key_id})
        ASSERT_TRUE(iam.delete_access_key("iamapi-user-k", id).ok());
    // Both keys were deleted just above, so deleting the first again reports NoSuchEntity.
    auto again = iam.delete_access_key("iamapi-user-k", first->access_key_id);
    ASSERT_FALSE(again.ok());
    expect_aws_error(again.error(), ErrorKind::Aws, "NoSuchEntity", "Deleting access key");
    ASSERT_TRUE(iam.delete_user("iamapi-user-k").ok());

    // Listing keys of a deleted user is an error, not an empty list.
    auto no_user = iam.list_access_keys("iamapi-user-k");
    ASSERT_FALSE(no_user.ok());
    expect_aws_error(no_user.error(), ErrorKind::Aws, "NoSuchEntity", "Listing access keys");
}

TEST_F(IamApiTest, SimulationThroughTheFake) {
    // Decisions are set per action name. The results below treat every decision other than
    // "allowed" as denied, including s3:GetObject, which has no decision here.
    fake().control(json::Value::object(
        {{"decisions",
          json::Value::object({{"s3:ListBucket", "allowed"}, {"s3:PutObject", "explicitDeny"}})}}));
    auto iam = fake_iam();
    const std::string arn = "arn:aws:iam::123456789012:user/orvane/u";
    auto results =
        iam.simulate_principal_policy(arn, {"s3:PutObject", "s3:ListBucket", "s3:GetObject"});
    ASSERT_TRUE(results.ok()) << results.error().aws_message();
    // Results come back one per action, in the order the actions were asked.
    ASSERT_EQ(results->size(), 3u);
    const std::vector<std::pair<std::string, bool>> expected = {
        {"s3:PutObject", true}, {"s3:ListBucket", false}, {"s3:GetObject", true}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*results)[i].action_name, expected[i].first);
        EXPECT_EQ((*results)[i].denied, expected[i].second) << expected[i].first;
    }
    // An empty action list still sends a request, and it gives an empty result.
    auto none = iam.simulate_principal_policy(arn, {});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    const auto sent = params("SimulatePrincipalPolicy");
    ASSERT_EQ(sent.size(), 2u);
    // The empty request carries no ActionNames entries at all.
    EXPECT_EQ(sent[1], (std::set<std::string>{"Action", "Version", "PolicySourceArn"}));
    // The three actions were sent as numbered members, ending at ActionNames.member.3.
    EXPECT_EQ(sent[0].count("ActionNames.member.3"), 1u);

    // With the simulation refused, the error is access denied under the simulation label.
    fault(json::Value::array({denied("SimulatePrincipalPolicy")}));
    auto refused = iam.simulate_principal_policy(arn, {"s3:GetObject"});
    ASSERT_FALSE(refused.ok());
    expect_aws_error(refused.error(), ErrorKind::AwsAccessDenied, "AccessDenied",
                     "Simulating permissions");
}

// The nine requests user_dependencies sends for a user, in the order it sends them.
// DependencyInventoryAndRemovals checks this exact order.
const std::vector<std::string> kInventoryOps = {
    "ListAttachedUserPolicies", "ListUserPolicies",  "ListGroupsForUser",
    "ListAccessKeys",           "GetLoginProfile",   "ListMFADevices",
    "ListSigningCertificates",  "ListSSHPublicKeys", "ListServiceSpecificCredentials"};

TEST_F(IamApiTest, DependencyInventoryAndRemovals) {
    const std::string user = "iamapi-user-d";
    auto iam = fake_iam();
    ASSERT_TRUE(iam.create_user(user, "/", {}, std::nullopt).ok());
    auto policy = iam.create_policy("iamapi-dep", "/", kDocument, "", {});
    ASSERT_TRUE(policy.ok());
    ASSERT_TRUE(iam.attach_user_policy(user, policy->arn).ok());
    // The group, its membership and the inline policies are made with raw requests, since IamApi
    // has no such operations.
    raw_iam(query("CreateGroup").add("GroupName", "iamapi-readers"));
    raw_iam(query("AddUserToGroup").add("GroupName", "iamapi-readers").add("UserName", user));
    for (const auto* name : {"inline-one", "inline-two"})
        raw_iam(query("PutUserPolicy")
                    .add("UserName", user)
                    .add("PolicyName", name)
                    .add("PolicyDocument", kDocument));
    auto key = iam.create_access_key(user);
    ASSERT_TRUE(key.ok());
    // The fake answers ListServiceSpecificCredentials from this list, keyed by user name.
    fake().control(json::Value::object(
        {{"service_credentials",
          json::Value::object(
              {{user, json::Value::array({json::Value::object(
                          {{"id", "ACCA-SSC-1"}, {"service", "codecommit.amazonaws.com"}})})}})}}));

    // Without a console password, GetLoginProfile's not found means "none".
    fake().reset();
    // The reset just above cleared this setting along with the setup requests in the log, so the
    // credential list is given again.
    fake().control(json::Value::object(
        {{"service_credentials",
          json::Value::object(
              {{user, json::Value::array({json::Value::object(
                          {{"id", "ACCA-SSC-1"}, {"service", "codecommit.amazonaws.com"}})})}})}}));
    auto before = iam.user_dependencies(user);
    ASSERT_TRUE(before.ok()) << before.error().aws_message();
    EXPECT_EQ(ops(), kInventoryOps);
    // MFA devices and service credentials are asked for with the user name only.
    for (const auto& sent : params("ListMFADevices"))
        EXPECT_EQ(sent, (std::set<std::string>{"Action", "Version", "UserName"}));
    for (const auto& sent : params("ListServiceSpecificCredentials"))
        EXPECT_EQ(sent, (std::set<std::string>{"Action", "Version", "UserName"}));
    EXPECT_EQ(before->attached_policies,
              (std::vector<std::pair<std::string, std::string>>{{"iamapi-dep", policy->arn}}));
    EXPECT_EQ(before->inline_policies, (std::vector<std::string>{"inline-one", "inline-two"}));
    EXPECT_EQ(before->groups, std::vector<std::string>{"iamapi-readers"});
    EXPECT_EQ(before->access_keys, std::vector<std::string>{key->access_key_id});
    // The user has no console password yet, so GetLoginProfile's not found reads as false instead
    // of failing.
    EXPECT_FALSE(before->has_login_profile);
    EXPECT_TRUE(before->mfa_devices.empty());
    EXPECT_EQ(before->service_specific_credentials, std::vector<std::string>{"ACCA-SSC-1"});

    // Once a password exists, the same inventory reports a login profile.
    raw_iam(query("CreateLoginProfile").add("UserName", user).add("Password", "Pa55-word-long!"));
    auto with_password = iam.user_dependencies(user);
    ASSERT_TRUE(with_password.ok()) << with_password.error().aws_message();
    EXPECT_TRUE(with_password->has_login_profile);

    ASSERT_TRUE(iam.remove_user_from_group(user, "iamapi-readers").ok());
    ASSERT_TRUE(iam.delete_user_policy(user, "inline-one").ok());
    // Removing the user from the group a second time fails. Only the label is checked, not the
    // code.
    auto removed_again = iam.remove_user_from_group(user, "iamapi-readers");
    ASSERT_FALSE(removed_again.ok());
    EXPECT_TRUE(removed_again.error().aws_message().starts_with("Removing user from group: "));
    auto deleted_again = iam.delete_user_policy(user, "inline-one");
    ASSERT_FALSE(deleted_again.ok());
    expect_aws_error(deleted_again.error(), ErrorKind::Aws, "NoSuchEntity",
                     "Deleting inline policy");
    // After the removals, a fresh inventory shows no groups and only the inline policy that is
    // left.
    auto after = iam.user_dependencies(user);
    ASSERT_TRUE(after.ok());
    EXPECT_TRUE(after->groups.empty());
    EXPECT_EQ(after->inline_policies, std::vector<std::string>{"inline-two"});

    // An unknown user fails at the first step, listing attached policies, with NoSuchEntity.
    auto stranger = iam.user_dependencies("iamapi-nobody");
    ASSERT_FALSE(stranger.ok());
    expect_aws_error(stranger.error(), ErrorKind::Aws, "NoSuchEntity", "Listing attached policies");
}

TEST_F(IamApiTest, DependencyInventoryFailureMatrix) {
    const std::string user = "iamapi-user-m";
    auto iam = fake_iam();
    ASSERT_TRUE(iam.create_user(user, "/", {}, std::nullopt).ok());
    raw_iam(query("PutUserPolicy")
                .add("UserName", user)
                .add("PolicyName", "inline-m")
                .add("PolicyDocument", kDocument));
    raw_iam(query("CreateLoginProfile").add("UserName", user).add("Password", "Pa55-word-long!"));

    // One failure per inventory step. A label means that step's failure fails the whole inventory
    // under that label, with the given error kind.
    struct Case {
        std::string op;
        json::Value fault;
        std::optional<std::string> label;  // none: the inventory still succeeds
        ErrorKind kind = ErrorKind::Aws;
    };
    // Each of the first five steps fails the inventory on any error. The last four are tolerated,
    // even an answer of kind "garbage", and leave their part of the inventory empty.
    const Case cases[] = {
        {"ListAttachedUserPolicies", denied("ListAttachedUserPolicies"),
         "Listing attached policies", ErrorKind::AwsAccessDenied},
        {"ListUserPolicies", denied("ListUserPolicies", "ServiceFailure", 400),
         "Listing inline policies"},
        {"ListGroupsForUser", denied("ListGroupsForUser"), "Listing group memberships",
         ErrorKind::AwsAccessDenied},
        {"ListAccessKeys", denied("ListAccessKeys"), "Listing access keys",
         ErrorKind::AwsAccessDenied},
        {"GetLoginProfile", denied("GetLoginProfile"), "Reading login profile",
         ErrorKind::AwsAccessDenied},
        {"ListMFADevices", denied("ListMFADevices"), std::nullopt},
        {"ListSigningCertificates",
         json::Value::object({{"op", "ListSigningCertificates"}, {"kind", "garbage"}}),
         std::nullopt},
        {"ListSSHPublicKeys", denied("ListSSHPublicKeys", "ServiceFailure", 400), std::nullopt},
        {"ListServiceSpecificCredentials", denied("ListServiceSpecificCredentials"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        // reset clears the previous case's fault and the credential list, so both are set again
        // for every case.
        fake().reset();
        fake().control(json::Value::object(
            {{"service_credentials",
              json::Value::object({{user, json::Value::array({json::Value::object(
                                              {{"id", "ACCA-M"}, {"service", "s"}})})}})}}));
        fault(json::Value::array({c.fault}));
        auto inventory = iam.user_dependencies(user);
        const auto sent = ops();
        if (c.label) {
            ASSERT_FALSE(inventory.ok());
            // The expected code follows the kind: AccessDenied for AwsAccessDenied, ServiceFailure
            // otherwise.
            expect_aws_error(
                inventory.error(), c.kind,
                c.kind == ErrorKind::AwsAccessDenied ? "AccessDenied" : "ServiceFailure", *c.label);
            // Nothing is asked after the step that failed.
            ASSERT_FALSE(sent.empty());
            // The failed step is the last one logged: the inventory stops at the first required
            // step that fails.
            EXPECT_EQ(sent.back(), c.op);
            continue;
        }
        ASSERT_TRUE(inventory.ok()) << inventory.error().aws_message();
        // When a tolerated step fails, all nine requests are still sent. Only the set is compared
        // here, not the order.
        EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()),
                  std::set<std::string>(kInventoryOps.begin(), kInventoryOps.end()));
        EXPECT_EQ(inventory->inline_policies, std::vector<std::string>{"inline-m"});
        EXPECT_TRUE(inventory->has_login_profile);
        // The service credentials are empty only in the case where their own request failed.
        EXPECT_EQ(inventory->service_specific_credentials.empty(),
                  c.op == "ListServiceSpecificCredentials");
    }
    fake().reset();
    // The login profile and inline policy are removed first, so the user has nothing left on it
    // when it is deleted.
    raw_iam(query("DeleteLoginProfile").add("UserName", user));
    raw_iam(query("DeleteUserPolicy").add("UserName", user).add("PolicyName", "inline-m"));
    ASSERT_TRUE(iam.delete_user(user).ok());
}

TEST_F(IamApiTest, AnswersWithoutTheirRecordAreInternalErrors) {
    // The fake answers 200 with an empty result for one operation at a time.
    auto iam = fake_iam();
    struct Case {
        std::string op;
        std::function<std::optional<AppError>()> call;
        std::string message;
    };
    // Turns a result of any type into its error, or nullopt on success, so that every case fits
    // the same std::function type.
    auto error_of = [](auto result) -> std::optional<AppError> {
        if (result.ok())
            return std::nullopt;
        return result.error();
    };
    const Case cases[] = {
        {"GetUser", [&] { return error_of(iam.get_user("u")); }, "GetUser returned no user"},
        {"CreateUser", [&] { return error_of(iam.create_user("u", "/", {}, std::nullopt)); },
         "CreateUser returned no user"},
        {"GetPolicy",
         [&] { return error_of(iam.get_policy("arn:aws:iam::123456789012:policy/p")); },
         "GetPolicy returned no policy"},
        {"CreatePolicy", [&] { return error_of(iam.create_policy("p", "/", "{}", "", {})); },
         "CreatePolicy returned no policy"},
        {"GetPolicyVersion",
         [&] {
             return error_of(iam.get_policy_version("arn:aws:iam::123456789012:policy/p", "v1"));
         },
         "GetPolicyVersion returned no document"},
        {"CreateAccessKey", [&] { return error_of(iam.create_access_key("u")); },
         "CreateAccessKey returned no key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        fake().reset();
        // Each answer is an empty result element. For GetUser it reads
        // "<GetUserResponse><GetUserResult/></GetUserResponse>".
        fake().control(json::Value::object(
            {{"answers", json::Value::object({{c.op, "<" + c.op + "Response><" + c.op +
                                                         "Result/></" + c.op + "Response>"}})}}));
        auto error = c.call();
        ASSERT_TRUE(error);
        // A missing record is an Internal error, and its text names the operation and what it
        // lacked.
        EXPECT_EQ(error->kind(), ErrorKind::Internal);
        EXPECT_EQ(error->text(), c.message);
    }
    fake().reset();
    fake().control(json::Value::object(
        {{"answers",
          json::Value::object({{"CreatePolicyVersion",
                                "<CreatePolicyVersionResponse><CreatePolicyVersionResult/>"
                                "</CreatePolicyVersionResponse>"}})}}));
    // An empty CreatePolicyVersion result is not an error. The call succeeds with an empty version
    // id.
    auto no_id = iam.create_policy_version("arn:aws:iam::123456789012:policy/p", "{}");
    ASSERT_TRUE(no_id.ok());
    EXPECT_EQ(*no_id, "");
}

}  // namespace
}  // namespace orvane::iam
