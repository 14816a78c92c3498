// credential_provision and credential_resume through the command driver, against moto (which
// verifies signatures and enforces the provisioning identity's IAM policy) and the fake for
// scripted faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <regex>

#include "aws/sts.hpp"
#include "base/clock.hpp"
#include "credentials/provisioning_test_bed.hpp"
#include "iam/ownership.hpp"

namespace orvane::accounts_test {
namespace {

// The operations a fresh provision sends, in order, as the fake logs them: the identity check, a
// lookup of the derived user name, the user's creation, a policy listing, the policy's creation
// and attachment, then the access key.
constexpr std::string_view kFullChain =
    "GetCallerIdentity,GetUser,CreateUser,ListPolicies,CreatePolicy,AttachUserPolicy,"
    "CreateAccessKey";

// Runs the command through the shell and returns its standard output, with status set to pclose's
// result. If popen fails, the output is empty and status keeps the caller's value.
std::string run_command(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    status = pclose(pipe);
    return out;
}

// Wraps text in single quotes so a path with spaces reaches the shell as one word.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

using Provisioning = ProvisioningBed;

// One whole provision checked from every side: the answer, the resources moto holds, the audit
// rows, and the sealed secret signing as the new user.
TEST_F(Provisioning, ProvisionsUserPolicyAttachmentAndKeyWithTheirNamesTagsAndEvents) {
    connect_provisioner("prov-whole");
    // Resetting the fake first lets logged_ops show this provision's calls alone.
    AwsFake::instance().reset();
    // The name has spaces around it, the owner has angle brackets, the buckets come in reverse
    // name order and the boundary ARN is blank. Trimming, tag sanitising, bucket sorting and
    // blank-to-null therefore all show in the result.
    Value request = provision_request(
        "x", Value::object(
                 {{"metadata", Value::object({{"name", "  Billing.Export_1 "},
                                              {"purpose", "monthly export"},
                                              {"owner", "Data <team>"},
                                              {"application", "ledger"},
                                              {"environment", "production"}})},
                  {"policyConfig",
                   Value::object(
                       {{"buckets", Value::array({Value::object({{"name", "reports-bucket"}}),
                                                  Value::object({{"name", "archive-bucket"}})})},
                        {"actions", Value::array({"s3:GetObject"})}})},
                  {"permissionBoundaryArn", "   "},
                  {"rotationDays", 90}}));
    Value c = ok_of(provision(request));
    EXPECT_EQ(joined(logged_ops()), kFullChain);

    const std::string user = text_of(c, "userName");
    // The slug comes from the trimmed, lower-cased name, keeping the dot and the underscore.
    EXPECT_TRUE(std::regex_match(user, std::regex("cvn-billing\\.export_1-[0-9a-f]{6}"))) << user;
    EXPECT_EQ(text_of(c, "policyName"), user + "-policy");
    // Both resources live under the app's IAM path, in moto's default account 123456789012.
    EXPECT_EQ(text_of(c, "userArn"), "arn:aws:iam::123456789012:user/orvane/" + user);
    EXPECT_EQ(text_of(c, "policyArn"),
              "arn:aws:iam::123456789012:policy/orvane/" + user + "-policy");
    // The record keeps the trimmed name.
    EXPECT_EQ(text_of(*c.find("metadata"), "name"), "Billing.Export_1");
    EXPECT_EQ(text_of(c, "provisionState"), "complete");
    // A null field reads as "<null>" here: no error is left after success.
    EXPECT_EQ(text_of(c, "provisionError"), "<null>");
    EXPECT_EQ(text_of(c, "policyState"), "in_sync");
    // The blank boundary ARN was stored as no boundary at all.
    EXPECT_EQ(text_of(c, "permissionBoundaryArn"), "<null>");
    EXPECT_EQ(text_of(c, "status"), "active_in_aws");
    const std::string marker = text_of(c, "ownershipMarker");
    // The ownership marker is 16 lower-case hex digits, and the same value appears as a tag on the
    // user and the policy.
    EXPECT_TRUE(std::regex_match(marker, std::regex("[0-9a-f]{16}"))) << marker;
    const auto created = clock::parse_rfc3339(text_of(c, "createdAt"));
    const auto due = clock::parse_rfc3339(text_of(c, "rotationDueAt"));
    ASSERT_TRUE(created && due) << json::write(c);
    // 90 days of 86,400 seconds puts 7,776,000 seconds between creation and the due date.
    EXPECT_EQ(clock::unix_seconds(*due) - clock::unix_seconds(*created), 90 * 86400);
    EXPECT_TRUE(text_of(c, "createdAt").ends_with("+00:00"));
    // Exactly one key: active, its secret held, and created by this app rather than found in IAM.
    ASSERT_EQ(c.find("keys")->items().size(), 1u);
    const Value& key = c.find("keys")->items().front();
    EXPECT_EQ(text_of(key, "awsStatus"), "active");
    EXPECT_TRUE(key.find("secretAvailable")->as_bool());
    EXPECT_FALSE(key.find("external")->as_bool());
    const std::string key_id = text_of(key, "accessKeyId");

    // IAM holds what the record says: path, tags in order (the bucket tag names the first bucket
    // of the normalised request), description, attachment, key.
    auto moto_user = admin_iam().get_user(user);
    ASSERT_TRUE(moto_user.ok() && *moto_user);
    EXPECT_EQ((*moto_user)->arn, text_of(c, "userArn"));
    std::string tags;
    // Rebuilding the tags in IAM's order checks that order too. The bucket tag says archive-bucket
    // because normalising sorts buckets by name, although the request listed reports-bucket first.
    for (const auto& [k, v] : (*moto_user)->tags) tags += k + "=" + v + ";";
    EXPECT_EQ(tags, "orvane:managed=true;orvane:credential-id=" + text_of(c, "id") +
                        ";orvane:workspace-id=" + workspace_id + ";orvane:marker=" + marker +
                        ";orvane:name=Billing.Export_1;orvane:environment=production;"
                        "orvane:bucket=archive-bucket;orvane:owner=Data team;"
                        "orvane:application=ledger;");
    auto moto_policy = admin_iam().get_policy(text_of(c, "policyArn"));
    ASSERT_TRUE(moto_policy.ok() && *moto_policy);
    EXPECT_EQ((*moto_policy)->description, "Managed by Orvane for credential 'Billing.Export_1'");
    // The policy carries the same marker tag as the user.
    EXPECT_EQ(iam::marker_tag_value((*moto_policy)->tags), marker);
    aws::iam::IamClient admin(admin_config());
    auto attached = admin.list_attached_user_policies(user);
    ASSERT_TRUE(attached.ok());
    // Exactly one managed policy is attached, and it is this credential's.
    ASSERT_EQ(attached->items.size(), 1u);
    EXPECT_EQ(attached->items[0].policy_arn, text_of(c, "policyArn"));
    auto moto_key_status = moto_key(user, key_id);
    ASSERT_TRUE(moto_key_status);
    EXPECT_EQ(moto_key_status->status, store::AwsKeyStatus::Active);

    // Four successful events, one per IAM write, in the order the chain made them.
    EXPECT_EQ(joined(audit_trail()),
              "iam_user.created,iam_policy.created,iam_policy.attached,access_key.created");
    // rowid order is insertion order, so events[i] lines up with the chain's steps.
    auto events = rows(
        "SELECT target, details, workspace_id, aws_account_id FROM audit_events "
        "WHERE action LIKE 'iam_%' OR action LIKE 'access_key.%' ORDER BY rowid");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0][0], user);
    EXPECT_EQ(events[1][0], text_of(c, "policyArn"));
    // The policy event records the normalised config: buckets sorted and every default filled in
    // (no template, no prefixes, TLS not required, no source IPs, no deny guardrails).
    EXPECT_EQ(events[1][1],
              R"({"after":{"template":null,"buckets":[{"name":"archive-bucket","prefixes":[]},)"
              R"({"name":"reports-bucket","prefixes":[]}],"actions":["s3:GetObject"],)"
              R"("requireTls":false,"sourceIps":[],"denyGuardrails":false}})");
    EXPECT_EQ(events[2][0], user);
    EXPECT_EQ(events[3][0], key_id);
    // The key event also carries the workspace and the AWS account id.
    EXPECT_EQ(events[3][2], workspace_id);
    EXPECT_EQ(events[3][3], "123456789012");

    // The sealed secret, opened by a script that knows only the vault's format, signs as the
    // new user.
    int status = 0;
    // The script opens the vault file with the master password and prints its secrets as JSON; a
    // nonzero exit fails the test and shows that output.
    const std::string out = run_command(
        "python3 " + quoted(std::string(ORVANE_SOURCE_DIR) + "/tests/vault/open_vault.py") + " " +
            quoted((m_home.path() / "app.orvane.orvane" / "vault.db").string()) + " " +
            quoted(std::string(kPassword)),
        status);
    ASSERT_EQ(status, 0) << out;
    auto opened = json::parse(out);
    ASSERT_TRUE(opened.ok()) << out;
    // The secret is found by its kind and by ref_id, which holds the key's row id in the store,
    // not the AWS access key id.
    std::string secret;
    for (const auto& s : opened->find("secrets")->items())
        if (text_of(s, "kind") == "aws_secret_access_key" &&
            text_of(s, "ref_id") == text_of(key, "id"))
            secret = text_of(s, "plaintext");
    // AWS secret access keys are 40 characters long.
    ASSERT_EQ(secret.size(), 40u);
    aws::AwsCredentials own{key_id, SecretString(secret), {}, {}};
    // Moto checks signatures, so the identity call succeeds only if the stored secret is the right
    // one.
    aws::StsClient sts(orvane::testing::test_config(MotoServer::instance().endpoint(), own));
    auto identity = sts.get_caller_identity();
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity->arn, text_of(c, "userArn"));
}

// Each row merges one extra field into the default request. Every refusal comes after the identity
// check and before any IAM write, and no credential is left behind.
TEST_F(Provisioning, RefusedRequestsReachNoIamOperationAndStoreNothing) {
    connect_provisioner("prov-refusals");
    struct Case {
        Value extra;
        std::string code;
        std::string message;
    };
    const std::string too_long(49, 'n');
    // A name must be 2 to 48 characters, so one character and 49 both fail, and a space breaks the
    // character rule. A role ARN is not a policy ARN, and a boundary from an account other than
    // 123456789012 is refused. An empty bucket list is refused, the largest 32-bit rotation period
    // overruns the year limit, and an unknown workspace fails only at the database's foreign key.
    const Case cases[] = {
        {Value::object({{"metadata", Value::object({{"name", "x"}, {"environment", "staging"}})}}),
         "validation", "Credential name must be between 2 and 48 characters."},
        {Value::object(
             {{"metadata", Value::object({{"name", too_long}, {"environment", "staging"}})}}),
         "validation", "Credential name must be between 2 and 48 characters."},
        {Value::object(
             {{"metadata", Value::object({{"name", "two words"}, {"environment", "staging"}})}}),
         "validation",
         "Credential name may only contain letters, digits, hyphens, underscores and dots."},
        {Value::object({{"permissionBoundaryArn", "arn:aws:iam::123456789012:role/Admin"}}),
         "validation", "'arn:aws:iam::123456789012:role/Admin' is not an IAM policy ARN."},
        {Value::object({{"permissionBoundaryArn", "arn:aws:iam::210987654321:policy/Limit"}}),
         "validation", "The permission boundary must belong to the same AWS account."},
        {Value::object(
             {{"policyConfig", Value::object({{"buckets", Value::array()},
                                              {"actions", Value::array({"s3:GetObject"})}})}}),
         "validation", "Select at least one bucket."},
        {Value::object({{"rotationDays", 4294967295u}}), "validation",
         "The rotation period reaches beyond the year 9999."},
        {Value::object({{"workspaceId", "no-such-workspace"}}), "database",
         "Database error: FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::write(c.extra));
        // Resetting per row means the single logged operation belongs to this row.
        AwsFake::instance().reset();
        Value answer = provision(provision_request("Reports", c.extra));
        EXPECT_EQ(code_of(answer), c.code) << json::write(answer);
        EXPECT_EQ(text_of(*answer.find("err"), "message"), c.message);
        // The account's identity check comes first; nothing after it reaches AWS.
        EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");
        EXPECT_EQ(credential_count(), 0u);
    }

    // The fake is not reset again before the unknown account, the unreadable request and the
    // locked vault. The empty log below therefore shows that none of the three sent anything to
    // AWS.
    AwsFake::instance().reset();
    Value unknown = provision(provision_request("Reports", Value::object({{"accountPk", "none"}})));
    EXPECT_EQ(json::write(*unknown.find("err")),
              R"({"code":"not_found","message":"AWS account not found"})");
    // A request missing required fields fails while the command's arguments are decoded, so err is
    // a plain string rather than a code and message object.
    Value unreadable =
        call("credential_provision",
             Value::object({{"request", Value::object({{"workspaceId", workspace_id}})}}));
    ASSERT_TRUE(unreadable.find("err")->is_string()) << json::write(unreadable);
    EXPECT_TRUE(unreadable.find("err")->as_string().starts_with(
        "invalid args `request` for command `credential_provision`"));
    // A locked vault refuses before any AWS call; the vault is unlocked again before counting
    // credentials.
    ok_of(call("vault_lock"));
    EXPECT_EQ(code_of(provision(provision_request("Reports"))), "vault_locked");
    EXPECT_TRUE(logged_ops().empty()) << joined(logged_ops());
    ok_of(call("vault_unlock", Value::object({{"password", kPassword}})));
    EXPECT_EQ(credential_count(), 0u);
}

// An account whose creation failed at the identity check stays listed but cannot provision. The
// provision still sends the identity check, then refuses with a validation message asking to
// connect first.
TEST_F(Provisioning, AnAccountWhoseFirstIdentityCheckFailedMustBeConnectedFirst) {
    provisioner = make_moto_user("prov-unconnected", false);
    put_user_policy(provisioner.name, "orvane-provisioner", kProvisionerPolicy);
    // The scripted 500 makes the identity check fail while the account is being created.
    fault(Value::array({Value::object({{"op", "GetCallerIdentity"},
                                       {"kind", "error"},
                                       {"status", 500},
                                       {"code", "ServiceUnavailable"}})}));
    // The creation answers with an AWS error yet leaves the account stored, which is why
    // accounts_list can supply its id.
    Value created = create(create_input(access_key_method(provisioner.key_id), provisioner.secret));
    ASSERT_EQ(code_of(created), "aws") << json::write(created);
    account_pk = text_of(ok_of(call("accounts_list")).items().front(), "id");
    AwsFake::instance().reset();
    Value answer = provision(provision_request("Reports"));
    EXPECT_EQ(json::write(*answer.find("err")),
              R"({"code":"validation","message":"Connect the AWS account before generating )"
              R"(credentials."})");
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");
}

// A scripted IAM error stops the chain at each step in turn. The row keeps the state it reached
// and the error, the audit trail marks the failed step with "!", and a resume sends only what is
// still missing.
TEST_F(Provisioning, AFaultAtEachStepIsKeptAndAResumeSendsOnlyTheMissingSteps) {
    connect_provisioner("prov-faults");
    struct Case {
        std::string op;
        std::string state_left;
        std::string message;
        std::string trail;
        std::string resumed;
    };
    // After a failed user creation the whole chain runs again. From later states the resume looks
    // the user up with GetUser before attaching or creating a key, and it lists the user's keys
    // before creating one, which a fresh run does not do.
    const Case cases[] = {
        {"CreateUser", "pending", "AWS error (LimitExceeded): Creating IAM user: injected fault",
         "iam_user.created!",
         "GetCallerIdentity,GetUser,CreateUser,ListPolicies,CreatePolicy,AttachUserPolicy,"
         "CreateAccessKey"},
        {"CreatePolicy", "user_created",
         "AWS error (LimitExceeded): Creating IAM policy: injected fault",
         "iam_user.created,iam_policy.created!",
         "GetCallerIdentity,ListPolicies,CreatePolicy,GetUser,AttachUserPolicy,ListAccessKeys,"
         "CreateAccessKey"},
        {"AttachUserPolicy", "policy_created",
         "AWS error (LimitExceeded): Attaching IAM policy: injected fault",
         "iam_user.created,iam_policy.created,iam_policy.attached!",
         "GetCallerIdentity,GetUser,AttachUserPolicy,ListAccessKeys,CreateAccessKey"},
        {"CreateAccessKey", "policy_attached",
         "AWS error (LimitExceeded): Creating access key: injected fault",
         "iam_user.created,iam_policy.created,iam_policy.attached,access_key.created!",
         "GetCallerIdentity,GetUser,ListAccessKeys,CreateAccessKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        // Clearing audit rows limits each row's trail to its own events.
        rows("DELETE FROM audit_events");
        AwsFake::instance().reset();
        // A 409 with code LimitExceeded, returned by the fake for this one operation.
        fault(Value::array({Value::object(
            {{"op", c.op}, {"kind", "error"}, {"status", 409}, {"code", "LimitExceeded"}})}));
        Value failed = provision(provision_request("Stepwise"));
        // The answer carries the AWS error code beside the message.
        EXPECT_EQ(json::write(*failed.find("err")),
                  R"({"code":"aws","message":")" + c.message + R"(","aws_code":"LimitExceeded"})");
        Value left = newest_credential();
        const std::string id = text_of(left, "id");
        EXPECT_EQ(text_of(left, "provisionState"), c.state_left);
        // The same message is stored on the credential.
        EXPECT_EQ(text_of(left, "provisionError"), c.message);
        EXPECT_EQ(joined(audit_trail()), c.trail);

        AwsFake::instance().reset();
        // Resetting first means logged_ops lists the resume's calls only.
        Value resumed = ok_of(resume(id));
        EXPECT_EQ(joined(logged_ops()), c.resumed);
        EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
        EXPECT_EQ(text_of(resumed, "provisionError"), "<null>");
        EXPECT_EQ(resumed.find("keys")->items().size(), 1u);
        // The trail now ends with a successful key creation.
        EXPECT_TRUE(joined(audit_trail()).ends_with("access_key.created"));
    }
}

// Moto enforces the provisioning identity's own IAM policy, so removing one action makes AWS
// refuse that step. Granting it back and resuming continues from the step that failed.
TEST_F(Provisioning, AnActionTheIdentityLacksIsRefusedByIamAndResumedOnceGranted) {
    std::string without_attach(kProvisionerPolicy);
    // Removes 23 characters: the 20 of the action, two quotes and a comma. The policy text must
    // hold that entry followed by a comma, or find yields npos and replace throws
    // std::out_of_range.
    without_attach.replace(without_attach.find("\"iam:AttachUserPolicy\","), 23, "");
    connect_provisioner("prov-no-attach", without_attach);
    Value failed = provision(provision_request("Attachless"));
    // An AccessDenied answer gets its own code, distinct from other AWS errors.
    EXPECT_EQ(code_of(failed), "aws_access_denied") << json::write(failed);
    Value left = newest_credential();
    EXPECT_EQ(text_of(left, "provisionState"), "policy_created");
    EXPECT_TRUE(text_of(left, "provisionError")
                    .starts_with("AWS denied the request (AccessDenied): Attaching IAM policy: "))
        << text_of(left, "provisionError");

    // Rewrites the inline policy under the same name, with every action granted again.
    put_user_policy(provisioner.name, "orvane-provisioner", kProvisionerPolicy);
    AwsFake::instance().reset();
    Value resumed = ok_of(resume(text_of(left, "id")));
    // The resume starts at the attach step: the user lookup, the attachment, the key listing and
    // the key.
    EXPECT_EQ(joined(logged_ops()),
              "GetCallerIdentity,GetUser,AttachUserPolicy,ListAccessKeys,CreateAccessKey");
    EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
}

// The fake performs the operation but drops its answer, so the resource exists in IAM while the
// chain saw a failure. The resume finds the resource and adopts it instead of creating it again.
TEST_F(Provisioning, ALostAnswerLeavesAResourceThatTheResumeAdopts) {
    connect_provisioner("prov-lost");
    struct Case {
        std::string op;
        std::string resumed;
    };
    // After a lost CreateUser, GetUser finds the user and CreateUser is not sent again. After a
    // lost CreatePolicy, the policy is found through ListPolicies and GetPolicy, and CreatePolicy
    // is not sent again.
    const Case cases[] = {
        {"CreateUser",
         "GetCallerIdentity,GetUser,ListPolicies,CreatePolicy,AttachUserPolicy,"
         "ListAccessKeys,CreateAccessKey"},
        {"CreatePolicy",
         "GetCallerIdentity,ListPolicies,GetPolicy,GetUser,AttachUserPolicy,ListAccessKeys,"
         "CreateAccessKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        rows("DELETE FROM audit_events");
        AwsFake::instance().reset();
        fault(Value::array({Value::object({{"op", "after:" + c.op}, {"kind", "drop"}})}));
        Value failed = provision(provision_request("Lost"));
        EXPECT_EQ(code_of(failed), "aws") << json::write(failed);
        const std::string id = text_of(newest_credential(), "id");

        AwsFake::instance().reset();
        Value resumed = ok_of(resume(id));
        EXPECT_EQ(joined(logged_ops()), c.resumed);
        EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
        // Both expected prefixes are 17 characters long. A lost CreateUser leaves the user event
        // marked failed; a lost CreatePolicy leaves it successful.
        EXPECT_EQ(joined(audit_trail()).substr(0, 17),
                  c.op == "CreateUser" ? "iam_user.created!" : "iam_user.created,");
    }
}

// A user appears under the credential's user name, carrying the managed and credential-id tags but
// another marker. The marker alone decides, so the resume refuses before any change.
TEST_F(Provisioning, AUserWithTheCredentialsNameButAnotherMarkerIsNeverAdopted) {
    connect_provisioner("prov-foreign");
    // Failing CreateUser leaves the credential pending with no user in IAM, which makes room for
    // the out-of-band user.
    fault(Value::array({Value::object(
        {{"op", "CreateUser"}, {"kind", "error"}, {"status", 409}, {"code", "LimitExceeded"}})}));
    ASSERT_EQ(code_of(provision(provision_request("Squatted"))), "aws");
    Value left = newest_credential();
    aws::iam::IamClient admin(admin_config());
    // Created by the admin identity, on the app's path, with a marker no credential holds.
    ASSERT_TRUE(admin
                    .create_user({text_of(left, "userName"),
                                  "/orvane/",
                                  {{"orvane:managed", "true"},
                                   {"orvane:credential-id", text_of(left, "id")},
                                   {"orvane:marker", "ffffffffffffffff"}},
                                  std::nullopt})
                    .ok());

    AwsFake::instance().reset();
    Value refused = resume(text_of(left, "id"));
    const std::string message =
        "Resource ownership check failed: IAM user "
        "'arn:aws:iam::123456789012:user/orvane/" +
        text_of(left, "userName") + "' ownership marker does not match the local record.";
    EXPECT_EQ(json::write(*refused.find("err")),
              R"({"code":"ownership","message":")" + message + R"("})");
    // Only the identity check and the user lookup are sent; nothing is created, attached or
    // tagged.
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetUser");
    // The ownership message is also stored on the credential.
    EXPECT_EQ(text_of(credential(text_of(left, "id")), "provisionError"), message);
    EXPECT_EQ(audit_trail().back(), "iam_user.created!");
}

// The vault is locked while CreateAccessKey is held back, so the new secret cannot be sealed, and
// the key is then deactivated in IAM. If the deactivation also fails, the key stays active and its
// status becomes unknown. Either way the credential ends in secret_lost, and a resume asks for the
// key to be cleaned up first.
TEST_F(Provisioning, ASecretThatCannotBeStoredLeavesItsKeyDeactivated) {
    connect_provisioner("prov-secret-lost");
    struct Case {
        bool deactivation_refused;
        std::string status;
        std::string message_tail;
    };
    const Case cases[] = {
        {false, "inactive",
         "(The vault is locked. Unlock it to continue.). The key was deactivated. Delete it and "
         "create a replacement."},
        {true, "unknown",
         "(The vault is locked. Unlock it to continue.) AND the key could not be deactivated "
         "(AWS error (ServiceFailure): Updating access key status: injected fault). Deactivate "
         "or delete it manually."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        AwsFake::instance().reset();
        // A 1.5-second delay on CreateAccessKey leaves time to lock the vault while that call is
        // outstanding.
        Value faults = Value::array(
            {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.5}})});
        // Only the second row also fails the deactivation.
        if (c.deactivation_refused)
            faults.items().push_back(Value::object({{"op", "UpdateAccessKey"},
                                                    {"kind", "error"},
                                                    {"status", 409},
                                                    {"code", "ServiceFailure"}}));
        fault(std::move(faults));
        const auto pending = send("credential_provision",
                                  Value::object({{"request", provision_request("Unsealed")}}));
        // Locking after wait_for_request places the lock between the key's creation request and
        // its answer.
        wait_for_request("CreateAccessKey");
        ok_of(call("vault_lock"));
        Value failed = answer(pending);
        ok_of(call("vault_unlock", Value::object({{"password", kPassword}})));

        Value c_left = newest_credential();
        ASSERT_EQ(c_left.find("keys")->items().size(), 1u);
        const Value& key = c_left.find("keys")->items().front();
        const std::string key_id = text_of(key, "accessKeyId");
        const std::string message =
            "The secret for key " + key_id + " could not be saved " + c.message_tail;
        EXPECT_EQ(json::write(*failed.find("err")),
                  R"({"code":"internal","message":")" + message + R"("})");
        EXPECT_EQ(text_of(c_left, "provisionState"), "secret_lost");
        EXPECT_EQ(text_of(c_left, "provisionError"), message);
        EXPECT_FALSE(key.find("secretAvailable")->as_bool());
        EXPECT_EQ(text_of(key, "awsStatus"), c.status);
        // Moto's own view agrees: inactive when deactivation succeeded, still active when it was
        // refused.
        EXPECT_EQ(
            moto_key(text_of(c_left, "userName"), key_id)->status,
            c.deactivation_refused ? store::AwsKeyStatus::Active : store::AwsKeyStatus::Inactive);
        if (!c.deactivation_refused) {
            EXPECT_NE(text_of(key, "deactivatedAt"), "<null>");
            EXPECT_EQ(text_of(key, "note"),
                      "Secret could not be stored locally; key deactivated for safety.");
        } else {
            EXPECT_EQ(text_of(key, "deactivatedAt"), "<null>");
        }
        // Exactly one deactivation attempt in both rows; a refused one is not retried.
        EXPECT_EQ(logged_count("UpdateAccessKey"), 1u);
        // No secret row exists for the key, however it ended.
        EXPECT_TRUE(
            rows("SELECT id FROM secrets WHERE ref_id = '" + text_of(key, "id") + "'").empty());
        auto event = rows(
            "SELECT target, success, error FROM audit_events WHERE action = "
            "'access_key.secret_persist_failed' ORDER BY rowid DESC LIMIT 1");
        ASSERT_EQ(event.size(), 1u);
        // The event names the AWS key id, success 0, and the vault's error.
        EXPECT_EQ(event[0], (std::vector<std::string>{
                                key_id, "0", "The vault is locked. Unlock it to continue."}));

        // While a key whose secret was lost exists, resume will not run until that key is deleted.
        Value refused = resume(text_of(c_left, "id"));
        EXPECT_EQ(json::write(*refused.find("err")),
                  R"({"code":"confirmation_required","message":"Confirmation required: A key )"
                  R"(exists whose secret was lost. Delete that key (Clean up) before retrying."})");
    }
}

// The row cannot take "key_created" (its workspace was deleted meanwhile): the new key must not
// stay active in IAM with nobody holding its secret.
TEST_F(Provisioning, AFailedSaveOfTheNewKeysStateStillDeactivatesTheKey) {
    // Deleting the workspace while CreateAccessKey is held back removes the credential before its
    // key can be saved. The key made in IAM must still end up inactive.
    connect_provisioner("prov-save-lost");
    fault(Value::array(
        {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.5}})}));
    const auto pending =
        send("credential_provision", Value::object({{"request", provision_request("Orphan")}}));
    wait_for_request("CreateAccessKey");
    const std::string user = text_of(newest_credential(), "userName");
    // Runs while the key request awaits its delayed answer.
    ok_of(call("workspace_delete", Value::object({{"id", workspace_id}})));
    Value failed = answer(pending);
    // The reply reports the credential as gone.
    EXPECT_EQ(json::write(*failed.find("err")),
              R"({"code":"not_found","message":"Credential not found"})");

    auto keys = admin_iam().list_access_keys(user);
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 1u);
    // The user's only key is inactive in IAM.
    EXPECT_EQ(keys->front().status, store::AwsKeyStatus::Inactive);
    auto event = rows(
        "SELECT target, success, error FROM audit_events WHERE action = "
        "'access_key.secret_persist_failed'");
    ASSERT_EQ(event.size(), 1u);
    // The event names that key and the error met while saving it.
    EXPECT_EQ(event[0],
              (std::vector<std::string>{keys->front().access_key_id, "0", "Credential not found"}));
    // No access-key secret was stored at all.
    EXPECT_TRUE(rows("SELECT id FROM secrets WHERE kind = 'aws_secret_access_key'").empty());
}

// Keys on the credential's IAM user whose secret the store does not hold, however they came
// there: the resume deletes none of them. Each is recorded on the credential without a secret
// (the user can delete it from the key list), and a key is created beside them while the user
// has room for one; with two there, the key step stops and says what to do.
TEST_F(Provisioning, TheResumeDeletesNoKeyOfTheUserAndListsEveryOne) {
    connect_provisioner("prov-keys-kept");
    // Passphrase for the backups made and restored inside this test.
    const std::string backup_password = "Copper-Lantern-Orchard-81";
    orvane::testing::TempDir files;
    // Backs the vault up to a file in files and returns its path.
    const auto backup_to = [&](const std::string& name) {
        const std::string path = (files.path() / name).string();
        driver->request(Value::object({{"dialog", path}}));
        ok_of(call("backup_create", Value::object({{"backupPassword", backup_password}})));
        return path;
    };
    // Restores a backup into the given driver and reconnects the account there, so that driver can
    // resume.
    const auto restore_into = [&](orvane::testing::DriverClient& into, const std::string& path) {
        into.request(Value::object({{"dialog", path}}));
        ok_of(into.call("backup_pick_file"));
        ok_of(into.call("backup_restore", Value::object({{"backupPassword", backup_password}})));
        ok_of(into.call("account_connect", Value::object({{"id", account_pk}})));
    };
    // The user's key ids as IAM lists them, sorted so comparisons ignore IAM's order; a failed
    // listing is recorded and gives an empty list.
    const auto iam_keys = [](const std::string& user) {
        std::vector<std::string> ids;
        auto listed = admin_iam().list_access_keys(user);
        EXPECT_TRUE(listed.ok());
        if (listed.ok())
            for (const auto& key : *listed) ids.push_back(key.access_key_id);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    // Makes a key out of band, whose secret the store never sees; an empty id means the creation
    // failed.
    const auto hand_key = [](const std::string& user) {
        auto made = admin_iam().create_access_key(user);
        EXPECT_TRUE(made.ok());
        return made.ok() ? made->access_key_id : std::string();
    };
    // Message for a user that already holds two keys without secrets; {user} and {keys} are filled
    // in per case.
    const std::string two_keys =
        "IAM user '{user}' already has two access keys ({keys}) whose secrets this app does not "
        "hold. Delete the one you do not need, then retry.";
    // What a run killed after saving "key_created" leaves: the key in IAM, its secret nowhere.
    // Killed a moment later, the key's row is there too, saying it has a secret it never got.
    const auto killed_after_create = [&](const std::string& id, const std::string& user,
                                         bool with_row) {
        const std::string key = hand_key(user);
        // with_row adds a key row claiming a secret (secret_available 1) that the secrets table
        // never got.
        if (with_row)
            rows(
                "INSERT INTO access_keys (id, credential_id, access_key_id, aws_status, "
                "secret_available, external, created_at) VALUES ('half-stored', '" +
                id + "', '" + key + "', 'active', 1, 0, '2026-01-01T00:00:00+00:00')");
        // Either way the state becomes key_created with no error, as a run saving that state would
        // leave it.
        rows(
            "UPDATE credentials SET provision_state = 'key_created', provision_error = NULL "
            "WHERE id = '" +
            id + "'");
    };

    // Where provisioning stopped, and what happened in IAM (or to the store) before the resume.
    // `resumer` is the driver that resumes: this vault's, or a second vault's.
    struct Case {
        const char* what;
        const char* stop_at;  // the operation refused, or "after:CreateAccessKey" (answer lost)
        // Changes IAM or the store after the stop; it may point resumer at another driver.
        std::function<void(const std::string& id, const std::string& user,
                           orvane::testing::DriverClient*& resumer)>
            meanwhile;
        // Whether the resume should end complete; only the two-keys row expects it not to.
        bool completes;
    };
    // Declared outside the cases so the second driver, made inside a lambda, outlives its case.
    orvane::testing::TempDir second_home;
    std::unique_ptr<orvane::testing::DriverClient> second;
    // Row id of the first vault's key, tested at the end.
    std::string first_vault_key_row;
    const Case cases[] = {
        {"a key made by hand while stopped at the attach step", "AttachUserPolicy",
         [&](const std::string&, const std::string& user, auto*&) { hand_key(user); }, true},
        {"a key made by hand while stopped at the key step", "CreateAccessKey",
         [&](const std::string&, const std::string& user, auto*&) { hand_key(user); }, true},
        {"a key made by hand, then listed by a refresh", "CreateAccessKey",
         [&](const std::string& id, const std::string& user, auto*&) {
             hand_key(user);
             ok_of(call("credential_refresh", Value::object({{"id", id}})));
         },
         true},
        {"the key of an interrupted CreateAccessKey", "after:CreateAccessKey",
         [&](const std::string&, const std::string&, auto*&) {}, true},
        {"the key of a run killed before its secret was stored", "CreateAccessKey",
         [&](const std::string& id, const std::string& user, auto*&) {
             killed_after_create(id, user, false);
         },
         true},
        {"the key of a run killed between its row and its secret", "CreateAccessKey",
         [&](const std::string& id, const std::string& user, auto*&) {
             killed_after_create(id, user, true);
         },
         true},
        {"the key of a completed run, then an older backup restored", "CreateAccessKey",
         [&](const std::string& id, const std::string&, auto*&) {
             // The backup is taken while the credential is stopped. Restoring it after the resume
             // completes brings back the stopped row, while the completed run's key stays in IAM
             // with no secret in the store.
             const std::string older = backup_to("older.cvnbackup");
             ok_of(resume(id));
             restore_into(*driver, older);
         },
         true},
        {"the working key of another vault restored from the same backup", "CreateAccessKey",
         [&](const std::string& id, const std::string&, auto*& resumer) {
             const std::string older = backup_to("shared.cvnbackup");
             // The first vault completes with its own key, and its row id is kept for the final
             // check.
             Value done = ok_of(resume(id));
             first_vault_key_row = text_of(done.find("keys")->items().front(), "id");
             // The second driver has its own home directory, talks to the fake, and makes one
             // attempt per AWS call.
             second =
                 std::make_unique<orvane::testing::DriverClient>(orvane::testing::DriverOptions{
                     second_home.path(),
                     {{"AWS_ENDPOINT_URL", AwsFake::instance().endpoint()},
                      {"AWS_MAX_ATTEMPTS", "1"},
                      {"HOME", second_home.path().string()}}});
             // A fresh vault with another master password; the restore opens the backup with
             // backup_password.
             ok_of(second->call("vault_initialize",
                                Value::object({{"password", "Another-Master-Password-9"}})));
             restore_into(*second, older);
             // From here the second vault resumes, and it sees the first vault's working key as
             // one without a secret.
             resumer = second.get();
         },
         true},
        {"two keys made by hand", "CreateAccessKey",
         [&](const std::string&, const std::string& user, auto*&) {
             hand_key(user);
             hand_key(user);
         },
         false},
    };
    // A distinct name per case gives each case its own IAM user.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AwsFake::instance().reset();
        // "after:" faults drop the answer of an operation that took effect; the others make the
        // named step fail with LimitExceeded.
        if (std::string_view(c.stop_at).starts_with("after:"))
            fault(Value::array({Value::object({{"op", c.stop_at}, {"kind", "drop"}})}));
        else
            fault(Value::array({error_fault(c.stop_at, "LimitExceeded")}));
        const Value stopped = provision(provision_request("Kept-" + std::to_string(++n)));
        ASSERT_EQ(code_of(stopped), "aws") << json::write(stopped);
        const Value left = newest_credential();
        const std::string id = text_of(left, "id");
        const std::string user = text_of(left, "userName");
        orvane::testing::DriverClient* resumer = driver.get();
        c.meanwhile(id, user, resumer);
        // The keys in IAM just before the resume.
        const std::vector<std::string> before = iam_keys(user);

        AwsFake::instance().reset();
        const Value resumed = resumer->call("credential_resume", Value::object({{"id", id}}));
        // No case deletes any key.
        EXPECT_EQ(logged_count("DeleteAccessKey"), 0u);
        const std::vector<std::string> after = iam_keys(user);
        for (const std::string& key : before)
            EXPECT_TRUE(std::find(after.begin(), after.end(), key) != after.end())
                << key << " is gone from IAM";
        const Value held = ok_of(resumer->call("credential_get", Value::object({{"id", id}})));
        std::vector<std::string> listed;
        std::vector<std::string> with_secret;
        for (const auto& key : held.find("keys")->items()) {
            listed.push_back(text_of(key, "accessKeyId"));
            if (key.find("secretAvailable")->as_bool())
                with_secret.push_back(text_of(key, "accessKeyId"));
        }
        std::sort(listed.begin(), listed.end());
        // The credential lists exactly IAM's keys, each once, whether or not it holds their
        // secrets.
        EXPECT_EQ(listed, after) << "every key of the user, each once, is on the credential";

        if (c.completes) {
            ASSERT_EQ(ok_of(resumed).find("provisionState")->as_string(), "complete");
            // One new key beside the old ones, and it is the only one with a secret.
            ASSERT_EQ(after.size(), before.size() + 1);
            ASSERT_EQ(with_secret.size(), 1u);
            EXPECT_TRUE(std::find(before.begin(), before.end(), with_secret[0]) == before.end())
                << "the key with a secret is the new one";
            EXPECT_EQ(logged_count("CreateAccessKey"), 1u);
            // The key the credential does not hold is named where the creation is recorded.
            Value details = ok_of(resumer->call(
                "audit_list",
                Value::object({{"query", Value::object({{"action", "access_key.created"},
                                                        {"search", with_secret[0]}})}})));
            ASSERT_FALSE(details.items().empty());
            Value named = Value::array();
            // Each completing case has exactly one key beforehand, so named holds one id and order
            // cannot matter.
            for (const auto& key : before) named.items().push_back(Value(key));
            EXPECT_EQ(json::write(*details.items().front().find("details")),
                      json::write(Value::object({{"keysWithoutSecret", named}})));
        } else {
            // Two keys fill IAM's per-user allowance. No key is created, the state stays at
            // policy_attached and the message is stored.
            std::string message = two_keys;
            // Each placeholder is six characters long, hence the 6 passed to replace.
            message.replace(message.find("{keys}"), 6, before[0] + ", " + before[1]);
            message.replace(message.find("{user}"), 6, user);
            // IAM lists keys in its own order; the message names them in that order.
            std::string swapped = two_keys;
            swapped.replace(swapped.find("{keys}"), 6, before[1] + ", " + before[0]);
            swapped.replace(swapped.find("{user}"), 6, user);
            const Value* err = resumed.find("err");
            ASSERT_NE(err, nullptr) << json::write(resumed);
            EXPECT_EQ(text_of(*err, "code"), "validation");
            EXPECT_TRUE(text_of(*err, "message") == message || text_of(*err, "message") == swapped)
                << text_of(*err, "message");
            EXPECT_EQ(logged_count("CreateAccessKey"), 0u);
            EXPECT_EQ(text_of(held, "provisionState"), "policy_attached");
            EXPECT_EQ(text_of(held, "provisionError"), text_of(*err, "message"));
            EXPECT_TRUE(with_secret.empty());
            // The last event is the key creation, marked failed.
            EXPECT_EQ(audit_trail().back(), "access_key.created!");
        }
    }
    // The first vault's key still signs after the second vault's resume.
    ASSERT_FALSE(first_vault_key_row.empty());
    AwsFake::instance().reset();
    // The second vault's resume left the first vault's key untouched, and it still signs.
    Value tested = ok_of(call("key_test", Value::object({{"keyId", first_vault_key_row}})));
    EXPECT_TRUE(tested.find("ok")->as_bool()) << json::write(tested);
}

// When the user's keys cannot be listed, no key is created: the resume fails as a step does,
// and a later resume lists them again.
TEST_F(Provisioning, AResumeThatCannotListTheUsersKeysCreatesNone) {
    connect_provisioner("prov-key-unlisted");
    // Dropping CreateAccessKey's answer leaves a key in IAM whose secret the store does not hold.
    fault(Value::array({Value::object({{"op", "after:CreateAccessKey"}, {"kind", "drop"}})}));
    ASSERT_NE(provision(provision_request("Unlisted")).find("err"), nullptr);
    const std::string id = text_of(newest_credential(), "id");

    rows("DELETE FROM audit_events");
    AwsFake::instance().reset();
    // The next resume's key listing fails.
    fault(Value::array({error_fault("ListAccessKeys", "ServiceFailure")}));
    const std::string message = "AWS error (ServiceFailure): Listing access keys: injected fault";
    Value failed = resume(id);
    EXPECT_EQ(text_of(*failed.find("err"), "message"), message) << json::write(failed);
    // Without the listing, no key is created.
    EXPECT_EQ(logged_count("CreateAccessKey"), 0u);
    EXPECT_EQ(joined(audit_trail()), "access_key.created!");
    const Value kept = credential(id);
    // The state stays at policy_attached, with the listing error stored.
    EXPECT_EQ(text_of(kept, "provisionState"), "policy_attached");
    EXPECT_EQ(text_of(kept, "provisionError"), message);

    AwsFake::instance().reset();
    Value resumed = ok_of(resume(id));
    // With the listing working, the resume sends the user check, the listing and one creation.
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetUser,ListAccessKeys,CreateAccessKey");
    // Two keys: the one from the lost answer, kept without a secret, and the new one.
    EXPECT_EQ(resumed.find("keys")->items().size(), 2u);
}

// Between runs the IAM user may be deleted, or deleted and made again by someone else under
// the same name. The attach and key steps change that user, so they first check that it is
// still this credential's: nothing is attached to, or created for, a user that is not.
TEST_F(Provisioning, TheAttachAndKeyStepsRefuseAUserThatIsNoLongerTheCredentials) {
    connect_provisioner("prov-user-swapped");
    struct Case {
        const char* stop_at;
        const char* state;
        const char* action;
        bool recreated;
    };
    // Each stop state is tried with the user deleted, and with it deleted and then recreated.
    const Case cases[] = {
        {"AttachUserPolicy", "policy_created", "iam_policy.attached", true},
        {"CreateAccessKey", "policy_attached", "access_key.created", true},
        {"AttachUserPolicy", "policy_created", "iam_policy.attached", false},
        {"CreateAccessKey", "policy_attached", "access_key.created", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.state) + (c.recreated ? ", recreated" : ", deleted"));
        AwsFake::instance().reset();
        fault(Value::array({error_fault(c.stop_at, "LimitExceeded")}));
        ASSERT_NE(provision(provision_request("Swapped-" + std::to_string(++n))).find("err"),
                  nullptr);
        const Value left = newest_credential();
        const std::string id = text_of(left, "id");
        const std::string user = text_of(left, "userName");
        ASSERT_EQ(text_of(left, "provisionState"), c.state);

        // Out of band: the user goes (with what hangs on it), and maybe an untagged namesake
        // with a key of its own takes its place.
        aws::ServiceClient admin(aws::Service::Iam, aws::Protocol::Query, admin_config());
        // IAM refuses to delete a user with an attached managed policy, so the policy is detached
        // first once it has been attached.
        if (std::string(c.state) == "policy_attached") {
            ASSERT_TRUE(aws::call_query(admin, "DetachUserPolicy",
                                        aws::QueryBody("DetachUserPolicy", "2010-05-08")
                                            .add("UserName", user)
                                            .add("PolicyArn", text_of(left, "policyArn")))
                            .ok());
        }
        ASSERT_TRUE(
            aws::call_query(admin, "DeleteUser",
                            aws::QueryBody("DeleteUser", "2010-05-08").add("UserName", user))
                .ok());
        std::string namesake_key;
        // The namesake has the same name and path but no tags, and a key of its own.
        if (c.recreated) {
            ASSERT_TRUE(aws::iam::IamClient(admin_config())
                            .create_user({user, "/orvane/", {}, std::nullopt})
                            .ok());
            namesake_key = admin_iam().create_access_key(user)->access_key_id;
        }

        rows("DELETE FROM audit_events");
        AwsFake::instance().reset();
        Value refused = resume(id);
        ASSERT_NE(refused.find("err"), nullptr) << json::write(refused);
        // A recreated user fails the ownership check on its missing managed tag; a deleted one is
        // reported not found.
        const std::string message =
            c.recreated ? "Resource ownership check failed: IAM user "
                          "'arn:aws:iam::123456789012:user/orvane/" +
                              user + "' is not tagged as managed by Orvane. Refusing to modify it."
                        : "IAM user '" + user + "' no longer exists in AWS.";
        EXPECT_EQ(json::write(*refused.find("err")),
                  json::write(Value::object(
                      {{"code", c.recreated ? "ownership" : "not_found"}, {"message", message}})));
        // The user lookup is the last call; nothing is attached or created.
        EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetUser");
        const Value kept = credential(id);
        EXPECT_EQ(text_of(kept, "provisionState"), c.state);
        EXPECT_EQ(text_of(kept, "provisionError"), message);
        // No key row was added.
        EXPECT_TRUE(kept.find("keys")->items().empty());
        // The trail holds just the refused step, marked failed.
        EXPECT_EQ(joined(audit_trail()), std::string(c.action) + "!");
        if (c.recreated) {
            auto keys = admin_iam().list_access_keys(user);
            ASSERT_TRUE(keys.ok());
            ASSERT_EQ(keys->size(), 1u);
            // The namesake's key is still its only key.
            EXPECT_EQ(keys->front().access_key_id, namesake_key);
        }
    }
}

// A double click on "Resume" must not give the user two keys.
TEST_F(Provisioning, TwoResumesAtOnceCreateOneKey) {
    connect_provisioner("prov-double");
    // Failing the key step leaves the credential waiting at policy_attached.
    fault(Value::array({Value::object({{"op", "CreateAccessKey"},
                                       {"kind", "error"},
                                       {"status", 409},
                                       {"code", "LimitExceeded"}})}));
    ASSERT_EQ(code_of(provision(provision_request("Twice"))), "aws");
    const std::string id = text_of(newest_credential(), "id");

    AwsFake::instance().reset();
    // A one-second delay on CreateAccessKey keeps the first resume's creation outstanding while
    // the second resume arrives.
    fault(Value::array(
        {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.0}})}));
    // send returns without waiting for the answer, so both resumes are in flight together.
    const auto first = send("credential_resume", Value::object({{"id", id}}));
    const auto second = send("credential_resume", Value::object({{"id", id}}));
    Value a = ok_of(answer(first));
    Value b = ok_of(answer(second));
    EXPECT_EQ(text_of(a, "provisionState"), "complete");
    EXPECT_EQ(text_of(b, "provisionState"), "complete");
    // Both answers report complete, yet only one key was created, recorded and found in IAM.
    EXPECT_EQ(logged_count("CreateAccessKey"), 1u);
    EXPECT_EQ(credential(id).find("keys")->items().size(), 1u);
    auto keys = admin_iam().list_access_keys(text_of(a, "userName"));
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys->size(), 1u);
}

// For these states the chain has nothing left to do in IAM, so a resume sends only the identity
// check. complete and failed come back unchanged, while key_created and policy_attached, with a
// usable key already recorded, move to complete.
TEST_F(Provisioning, EndPointsOfTheChainAreAnsweredAsTheyStand) {
    connect_provisioner("prov-ends");
    // The completed provision supplies the key with a stored secret that the later rows rely on.
    Value done = ok_of(provision(provision_request("Finished")));
    const std::string id = text_of(done, "id");
    struct Case {
        std::string state;
        std::string error;
    };
    const Case cases[] = {
        {"complete", "<null>"},
        {"failed", "kept as it was"},
        // A usable key is already recorded (a run that stored the key's secret and stopped
        // before saving "complete"): the chain completes without IAM.
        {"key_created", "<null>"},
        {"policy_attached", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // The complete row uses the state the provision left. set_state rewrites the state for the
        // other rows, one after another on the same credential.
        if (c.state != "complete")
            set_state(id, c.state);
        AwsFake::instance().reset();
        Value resumed = ok_of(resume(id));
        EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");
        const bool completes = c.state == "policy_attached" || c.state == "key_created";
        EXPECT_EQ(text_of(resumed, "provisionState"), completes ? "complete" : c.state);
        EXPECT_EQ(text_of(resumed, "provisionError"), c.error);
    }
    // An unknown id is reported not found.
    Value missing = resume("no-such-credential");
    EXPECT_EQ(json::write(*missing.find("err")),
              R"({"code":"not_found","message":"Credential not found"})");
}

}  // namespace
}  // namespace orvane::accounts_test
