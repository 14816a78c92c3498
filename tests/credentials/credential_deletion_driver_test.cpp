// The guards, the deletion plan and the IAM user deletion through the command driver, with the
// dependencies that block a deletion made directly in moto and the order of IAM changes read
// from the fake's request log.

#include <gtest/gtest.h>

#include "credentials_test_bed.hpp"

namespace orvane::credentials_test {
namespace {

using store::AwsKeyStatus;

// What the dependency inventory reads, in its order.
const std::vector<std::string> kInventory = {
    "ListAttachedUserPolicies", "ListUserPolicies",  "ListGroupsForUser",
    "ListAccessKeys",           "GetLoginProfile",   "ListMFADevices",
    "ListSigningCertificates",  "ListSSHPublicKeys", "ListServiceSpecificCredentials"};

// Exercises the deletion guards, deletion_plan and credential_delete_user through the command
// driver. Each test builds a dependency directly in moto through the admin client or iam_query:
// foreign policies, inline policies, groups, a login profile, or service credentials. It then
// reads the order of IAM requests from the fake's log through iam_ops. kInventory is the fixed
// sequence the dependency inventory reads, and concat joins such sequences into one expected list.
// Together the tests pin the order of the guards and their texts, the blocker list, and the delete
// order: keys, then attachments, then user, then policy. They also pin when the managed policy is
// kept, and that a failure partway leaves the record matching what was actually done.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Fixture helpers that wrap the deletion commands and build the IAM dependencies that block them.
class Deletion : public CredentialsBed {
  protected:
    Value plan(const std::string& id) { return call("deletion_plan", Value::object({{"id", id}})); }
    // removeDependencies is the consent to remove dependencies the program did not create.
    // deleteLocalRecord also removes the record once the deletion succeeds, and the answer is then
    // null.
    Value delete_user(const std::string& id, bool remove_dependencies, bool delete_local) {
        return call("credential_delete_user",
                    Value::object({{"id", id},
                                   {"removeDependencies", remove_dependencies},
                                   {"deleteLocalRecord", delete_local}}));
    }
    // ok_of fails the test when the plan answered an error. Otherwise the blocker texts are
    // returned in the plan's order.
    std::vector<std::string> blockers(const Value& plan_answer) {
        std::vector<std::string> out;
        const Value answer = ok_of(plan_answer);
        for (const auto& b : answer.find("blockers")->items()) out.push_back(b.as_string());
        return out;
    }
    // A customer-managed policy of nobody's, for the foreign-attachment cases.
    std::string foreign_policy() {
        aws::iam::IamClient admin(admin_config());
        auto policy =
            admin.create_policy({unique_name("foreign"),
                                 "/",
                                 R"({"Version":"2012-10-17","Statement":[{"Effect":)"
                                 R"("Allow","Action":"s3:ListAllMyBuckets","Resource":"*"}]})",
                                 "",
                                 {}});
        // EXPECT rather than ASSERT because the helper must return a value; on failure it returns
        // an empty ARN.
        EXPECT_TRUE(policy.ok() && *policy);
        return policy.ok() && *policy ? *(*policy)->arn : "";
    }
    std::string group_with(const std::string& user) {
        // A unique group name per call, so calling this twice makes two distinct memberships.
        const std::string group = unique_name("team");
        iam_query("CreateGroup", {{"GroupName", group}});
        iam_query("AddUserToGroup", {{"GroupName", group}, {"UserName", user}});
        return group;
    }
    bool user_exists(const std::string& user) {
        aws::iam::IamClient admin(admin_config());
        auto found = admin.get_user(user);
        // An error from get_user counts as "does not exist", the same as an empty answer.
        return found.ok() && found->has_value();
    }
};

// Five records, each meant to trip one guard, are sent to three commands. Every command must
// refuse with the same code and text. Guards that stop before AWS must send no request at all.
TEST_F(Deletion, GuardsRefuseInTheirOrderWithTheirTexts) {
    Seeded removed = credential("removed");
    removed.record.account_pk = "";
    Seeded elsewhere = credential("elsewhere");
    elsewhere.record.aws_account_id = "210987654321";
    // Seeded locally only, so GetUser finds no such user.
    Seeded gone = credential("gone");  // never made in IAM
    Seeded foreign = credential("foreign");
    // This user exists in IAM, with zero access keys.
    make_iam_side(foreign, 0);
    seed({&removed, &elsewhere, &gone, &foreign});
    // Removing the managed tag means the user no longer proves it was made by the program, which
    // gives the ownership refusal below.
    iam_query("UntagUser", {{"UserName", foreign.record.user_name},
                            {"TagKeys.member.1", std::string(iam::kManagedTag)}});

    // reaches_aws is false for refusals that come before any request, STS included. An empty
    // message means only the code is compared.
    struct Case {
        const char* what;
        std::string id;
        const char* code;
        std::string message;
        bool reaches_aws;
    };
    const std::vector<Case> cases = {
        {"unknown id", "no-such-id", "not_found", "Credential not found", false},
        {"account removed", removed.record.id, "validation",
         "This credential's AWS account was removed from the app. Reconnect the account or "
         "remove the local record.",
         false},
        {"other account", elsewhere.record.id, "ownership",
         "Resource ownership check failed: The connected identity belongs to account "
         "123456789012, but this record targets account 210987654321. Refusing to continue.",
         true},
        {"user gone", gone.record.id, "not_found",
         "IAM user '" + gone.record.user_name + "' no longer exists in AWS.", true},
        {"user not ours", foreign.record.id, "ownership", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* command :
             {"deletion_plan", "credential_delete_user", "policy_adopt_remote"}) {
            if (std::string(command) == "policy_adopt_remote" && c.reaches_aws)
                continue;  // the policy commands have their own later checks
            AwsFake::instance().reset();
            // The same request object is sent to each of the three commands.
            Value answer = call(command, Value::object({{"id", c.id},
                                                        {"removeDependencies", true},
                                                        {"deleteLocalRecord", false}}));
            EXPECT_EQ(code_of(answer), c.code) << command;
            if (!c.message.empty()) {
                EXPECT_EQ(message_of(answer), c.message) << command;
            }
            // The removed-account refusal comes before any request, STS included.
            if (!c.reaches_aws) {
                EXPECT_EQ(AwsFake::instance().log().items().size(), 0u) << command;
            }
        }
    }
    // None of the refused commands removed the user that is not ours.
    EXPECT_TRUE(user_exists(foreign.record.user_name));
}

// fresh holds one key and has the program's own policy attached. no_arn has had its policy ARN
// forgotten, policy_gone's policy is deleted outside the program, and busy gets one of each
// foreign dependency. The test checks the exact plan JSON for the first and the blockers for the
// rest.
TEST_F(Deletion, PlanListsWhatHangsOnTheUserAndWhatBlocksIt) {
    Seeded fresh = credential("fresh");
    make_iam_side(fresh, 1);
    Seeded no_arn = credential("noarn");
    make_iam_side(no_arn, 0);
    no_arn.record.policy_arn.reset();
    Seeded policy_gone = credential("policygone");
    make_iam_side(policy_gone, 0);
    Seeded busy = credential("busy");
    make_iam_side(busy, 1);
    seed({&fresh, &no_arn, &policy_gone, &busy});

    Value fresh_plan = ok_of(plan(fresh.record.id));
    // The only blocker for fresh is its single access key, and it does not set requiresAdvanced.
    EXPECT_EQ(json::write(fresh_plan),
              R"({"dependencies":{"attachedPolicies":[[")" + fresh.record.policy_name + R"(",")" +
                  *fresh.record.policy_arn +
                  R"("]],"inlinePolicies":[],"groups":[],)"
                  R"("accessKeys":[")" +
                  fresh.keys[0].row.access_key_id +
                  R"("],"hasLoginProfile":false,"mfaDevices":[],"signingCertificates":[],)"
                  R"("sshPublicKeys":[],"serviceSpecificCredentials":[]},"managedPolicyArn":")" +
                  *fresh.record.policy_arn +
                  R"(","managedPolicyAttachments":1,"blockers":["1 access key(s) still exist; )"
                  R"(they will be permanently deleted."],"requiresAdvanced":false})");
    // The plan reads the user, runs the inventory, then calls GetPolicy to count attachments of
    // the managed policy, after a single identity check.
    EXPECT_EQ(iam_ops(), concat({{"GetUser"}, kInventory, {"GetPolicy"}}));
    EXPECT_EQ(logged_count("GetCallerIdentity"), 1u);

    // The program's own policy counts as foreign when no ARN is recorded.
    Value bare = ok_of(plan(no_arn.record.id));
    EXPECT_EQ(blockers(plan(no_arn.record.id)),
              std::vector<std::string>{"1 policy(ies) not managed by this app are attached."});
    // With no recorded ARN the program's own policy is counted as foreign: it gets no managed ARN,
    // zero managed attachments, and consent is required.
    EXPECT_TRUE(bare.find("managedPolicyArn")->is_null());
    EXPECT_EQ(*bare.find("managedPolicyAttachments"), Value(0));
    EXPECT_EQ(*bare.find("requiresAdvanced"), Value(true));

    // A policy deleted outside the program: no attachments, no failure.
    aws::iam::IamClient admin(admin_config());
    // Detaching comes first because IAM refuses to delete a policy that is still attached.
    ASSERT_TRUE(
        admin.detach_user_policy(policy_gone.record.user_name, *policy_gone.record.policy_arn)
            .ok());
    ASSERT_TRUE(admin.delete_policy(*policy_gone.record.policy_arn).ok());
    Value gone = ok_of(plan(policy_gone.record.id));
    // With the policy gone, the plan counts zero attachments and reports no blockers instead of
    // failing.
    EXPECT_EQ(*gone.find("managedPolicyAttachments"), Value(0));
    EXPECT_EQ(json::write(*gone.find("blockers")), "[]");
    EXPECT_EQ(*gone.find("requiresAdvanced"), Value(false));

    // Everything the program did not create, added one after another in the blockers' order.
    const std::string user = busy.record.user_name;
    ASSERT_TRUE(admin.attach_user_policy(user, foreign_policy()).ok());
    iam_query("PutUserPolicy",
              {{"UserName", user},
               {"PolicyName", "extra"},
               {"PolicyDocument", R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow",)"
                                  R"("Action":"s3:ListAllMyBuckets","Resource":"*"}]})"}});
    group_with(user);
    group_with(user);
    iam_query("CreateLoginProfile", {{"UserName", user}, {"Password", "Pa55word-Long-Enough!"}});
    // The service-specific credential is set through the fake's control object rather than an IAM
    // call.
    AwsFake::instance().control(Value::object(
        {{"service_credentials",
          Value::object({{user, Value::array({Value::object({{"id", "ACCA1234567890EXAMPLE"},
                                                             {"service", "codecommit"}})})}})}}));
    Value busy_plan = ok_of(plan(busy.record.id));
    // Each kind of dependency adds its own blocker, in this fixed order. Two groups read "Member
    // of 2 group(s).", and MFA devices, certificates, SSH keys and service credentials share one
    // blocker.
    EXPECT_EQ(
        blockers(plan(busy.record.id)),
        (std::vector<std::string>{
            "1 access key(s) still exist; they will be permanently deleted.",
            "1 policy(ies) not managed by this app are attached.", "1 inline policy(ies) exist.",
            "Member of 2 group(s).", "A console login profile exists (not created by this app).",
            "MFA devices, certificates, SSH keys or service credentials exist and must be "
            "removed manually first."}));
    EXPECT_EQ(*busy_plan.find("requiresAdvanced"), Value(true));
    EXPECT_EQ(*busy_plan.find("dependencies")->find("hasLoginProfile"), Value(true));
}

TEST_F(Deletion, DeletesKeysAttachmentsUserAndPolicyInOrder) {
    Seeded s = credential("retire");
    make_iam_side(s, 1);
    // This extra local key is already deleted, so deletion sends no request for it. That is why
    // exactly one DeleteAccessKey and one access_key.deleted event are expected.
    add_local_key(s, AwsKeyStatus::Deleted, false, ago(std::chrono::hours(3)));
    aws::iam::IamClient admin(admin_config());
    // A second version makes the first one a non-default version to delete.
    ASSERT_TRUE(
        admin.create_policy_version(*s.record.policy_arn, s.record.policy_document, true).ok());
    seed(s);
    const std::string key_id = s.keys[0].row.access_key_id;

    // No consent is needed here: the only dependency is the program's own key, and the record is
    // kept for checking.
    Value answer = ok_of(delete_user(s.record.id, false, false));
    EXPECT_EQ(text_of(answer, "provisionState"), "deprovisioned");
    EXPECT_EQ(text_of(answer, "remoteState"), "missing");
    EXPECT_EQ(text_of(answer, "policyState"), "missing");
    EXPECT_EQ(text_of(answer, "status"), "deleted_in_aws");
    const Value* key = key_by_access_id(answer, key_id);
    ASSERT_TRUE(key);
    EXPECT_EQ(text_of(*key, "awsStatus"), "deleted");
    EXPECT_EQ(*key->find("secretAvailable"), Value(false));
    EXPECT_NE(text_of(*key, "deletedAt"), "<null>");
    // The key's secret was removed along with the key, so revealing it now gets the no-secret
    // text.
    EXPECT_EQ(message_of(call("key_reveal_secret", Value::object({{"keyId", s.keys[0].row.id}}))),
              "No secret is stored locally for this access key. AWS cannot reveal an existing "
              "secret; rotate the key to obtain a new one.");

    // The ownership GetUser comes first, then the plan's reads, then the changes. Keys go, the
    // policy is detached, the user is deleted, and the policy's versions are listed and v1 deleted
    // before the policy itself.
    EXPECT_EQ(iam_ops(),
              concat({{"GetUser"},  // the command's own ownership check
                      {"GetUser"},
                      kInventory,
                      {"GetPolicy", "DeleteAccessKey", "DetachUserPolicy", "DeleteUser",
                       "GetPolicy", "ListPolicyVersions", "DeletePolicyVersion", "DeletePolicy"}}));
    const auto version_deleted = logged("DeletePolicyVersion");
    ASSERT_EQ(version_deleted.size(), 1u);
    EXPECT_NE(version_deleted[0].find("body")->as_string().find("VersionId=v1"), std::string::npos);

    EXPECT_EQ(audit("access_key.deleted").size(), 1u);
    EXPECT_EQ(text_of(audit("access_key.deleted").at(0), "target"), key_id);
    EXPECT_EQ(text_of(audit("iam_user.deleted").at(0), "target"), s.record.user_name);
    EXPECT_EQ(text_of(audit("iam_policy.deleted").at(0), "target"), *s.record.policy_arn);
    EXPECT_FALSE(user_exists(s.record.user_name));
    auto policy = admin.get_policy(*s.record.policy_arn);
    EXPECT_FALSE(policy.ok() && policy->has_value());

    // A second run finds the user gone.
    EXPECT_EQ(message_of(delete_user(s.record.id, false, false)),
              "IAM user '" + s.record.user_name + "' no longer exists in AWS.");
}

// grouped has a key and a group membership, which need consent. login has a console login profile,
// which needs removing by hand even with consent. Refused attempts may only read, and once consent
// is given the group membership is removed before the user.
TEST_F(Deletion, ForeignDependenciesNeedConsentAndManualOnesAlwaysStop) {
    Seeded grouped = credential("grouped");
    make_iam_side(grouped, 1);
    const std::string group = group_with(grouped.record.user_name);
    Seeded login = credential("login");
    make_iam_side(login, 0);
    iam_query("CreateLoginProfile",
              {{"UserName", login.record.user_name}, {"Password", "Pa55word-Long-Enough!"}});
    seed({&grouped, &login});

    Value refused = delete_user(grouped.record.id, false, false);
    EXPECT_EQ(code_of(refused), "confirmation_required");
    // The refusal text lists the blockers from the plan.
    EXPECT_EQ(message_of(refused),
              "Confirmation required: The IAM user has dependencies not created by this app: 1 "
              "access key(s) still exist; they will be permanently deleted. Member of 1 group(s).. "
              "Enable the advanced cleanup option to remove them.");
    // A login profile is foreign too; with consent it still stops the deletion.
    EXPECT_EQ(code_of(delete_user(login.record.id, false, false)), "confirmation_required");
    Value manual = delete_user(login.record.id, true, false);
    EXPECT_EQ(code_of(manual), "validation");
    EXPECT_EQ(message_of(manual),
              "Remove the console login profile, MFA devices, certificates, SSH keys or "
              "service-specific credentials manually before deleting this user.");
    // Every refused attempt sent only Get and List requests.
    for (const auto& op : iam_ops())
        EXPECT_TRUE(op.starts_with("Get") || op.starts_with("List")) << op << " changed IAM";
    EXPECT_EQ(text_of(ok_of(get(grouped.record.id)), "provisionState"), "complete");

    AwsFake::instance().reset();
    // With consent and deleteLocalRecord true the answer is null. The membership is removed before
    // DeleteUser, and the record is gone afterwards.
    EXPECT_TRUE(ok_of(delete_user(grouped.record.id, true, true)).is_null());
    const auto ops = iam_ops();
    const auto removed = std::find(ops.begin(), ops.end(), "RemoveUserFromGroup");
    const auto deleted = std::find(ops.begin(), ops.end(), "DeleteUser");
    ASSERT_NE(removed, ops.end());
    EXPECT_LT(removed, deleted);
    EXPECT_EQ(message_of(get(grouped.record.id)), "Credential not found");
    EXPECT_FALSE(user_exists(grouped.record.user_name));
}

// The shared policy is also attached to two other users. The untagged one lost its marker tag, so
// it is no longer provably the program's. Both users are deleted, both policies stay in IAM, and
// each record's policyState still becomes missing.
TEST_F(Deletion, ManagedPolicyStaysWhenSharedOrNoLongerProvablyOurs) {
    Seeded shared = credential("shared");
    make_iam_side(shared, 0);
    Seeded untagged = credential("untagged");
    make_iam_side(untagged, 0);
    aws::iam::IamClient admin(admin_config());
    // Two other users take the shared policy, so detaching it from this user leaves it attached
    // elsewhere.
    for (int i = 0; i < 2; ++i) {
        const std::string other = unique_name("other");
        ASSERT_TRUE(admin.create_user({other, "/", {}, std::nullopt}).ok());
        ASSERT_TRUE(admin.attach_user_policy(other, *shared.record.policy_arn).ok());
    }
    iam_query("UntagPolicy", {{"PolicyArn", *untagged.record.policy_arn},
                              {"TagKeys.member.1", std::string(iam::kMarkerTag)}});
    seed({&shared, &untagged});

    for (const Seeded* s : {&shared, &untagged}) {
        SCOPED_TRACE(s->record.metadata.name);
        AwsFake::instance().reset();
        Value answer = ok_of(delete_user(s->record.id, false, false));
        EXPECT_EQ(text_of(answer, "provisionState"), "deprovisioned");
        EXPECT_EQ(text_of(answer, "policyState"), "missing");
        EXPECT_EQ(logged_count("DeletePolicy"), 0u);
        auto policy = admin.get_policy(*s->record.policy_arn);
        ASSERT_TRUE(policy.ok());
        EXPECT_TRUE(policy->has_value());
    }
    EXPECT_TRUE(audit("iam_policy.deleted").empty());
    // Keeping the policies does not stop either user from being deleted.
    EXPECT_EQ(audit("iam_user.deleted").size(), 2u);
}

// The credential has two keys. The injected error lets the first DeleteAccessKey through and fails
// the second, with one attempt per request. The record must stay complete and present, with only
// the first key marked deleted and its secret dropped. DeleteUser must never be sent.
TEST_F(Deletion, FailureKeepsWhatWasDoneAndTheRecordsStates) {
    Seeded s = credential("halfway");
    make_iam_side(s, 2);
    seed(s);
    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "DeleteAccessKey"},
                                                               {"kind", "error"},
                                                               {"skip", 1},
                                                               {"status", 409},
                                                               {"code", "LimitExceeded"}})})}}));

    Value failed = delete_user(s.record.id, false, false);
    EXPECT_EQ(code_of(failed), "aws");
    Value stored = ok_of(get(s.record.id));
    EXPECT_EQ(text_of(stored, "provisionState"), "complete");
    EXPECT_EQ(text_of(stored, "remoteState"), "present");
    const Value* first = key_by_access_id(stored, s.keys[0].row.access_key_id);
    const Value* second = key_by_access_id(stored, s.keys[1].row.access_key_id);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(text_of(*first, "awsStatus"), "deleted");
    EXPECT_EQ(*first->find("secretAvailable"), Value(false));
    EXPECT_EQ(text_of(*second, "awsStatus"), "active");
    EXPECT_EQ(*second->find("secretAvailable"), Value(true));
    EXPECT_EQ(audit("access_key.deleted").size(), 1u);
    EXPECT_TRUE(user_exists(s.record.user_name));
    EXPECT_EQ(logged_count("DeleteUser"), 0u);
}

}  // namespace
}  // namespace orvane::credentials_test
