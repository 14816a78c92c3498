// credential_provision and credential_resume through the command driver, against moto (which
// verifies signatures and enforces the provisioning identity's IAM policy) and the fake for
// scripted faults.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "aws/sts.hpp"
#include "base/clock.hpp"
#include "credentials/provisioning_test_bed.hpp"
#include "iam/ownership.hpp"

namespace orvane::accounts_test {
namespace {

constexpr std::string_view kFullChain =
    "GetCallerIdentity,GetUser,CreateUser,ListPolicies,CreatePolicy,AttachUserPolicy,"
    "CreateAccessKey";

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

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

using Provisioning = ProvisioningBed;

TEST_F(Provisioning, ProvisionsUserPolicyAttachmentAndKeyWithTheirNamesTagsAndEvents) {
    connect_provisioner("prov-whole");
    AwsFake::instance().reset();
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
    EXPECT_TRUE(std::regex_match(user, std::regex("cvn-billing\\.export_1-[0-9a-f]{6}"))) << user;
    EXPECT_EQ(text_of(c, "policyName"), user + "-policy");
    EXPECT_EQ(text_of(c, "userArn"), "arn:aws:iam::123456789012:user/orvane/" + user);
    EXPECT_EQ(text_of(c, "policyArn"),
              "arn:aws:iam::123456789012:policy/orvane/" + user + "-policy");
    EXPECT_EQ(text_of(*c.find("metadata"), "name"), "Billing.Export_1");
    EXPECT_EQ(text_of(c, "provisionState"), "complete");
    EXPECT_EQ(text_of(c, "provisionError"), "<null>");
    EXPECT_EQ(text_of(c, "policyState"), "in_sync");
    EXPECT_EQ(text_of(c, "permissionBoundaryArn"), "<null>");
    EXPECT_EQ(text_of(c, "status"), "active_in_aws");
    const std::string marker = text_of(c, "ownershipMarker");
    EXPECT_TRUE(std::regex_match(marker, std::regex("[0-9a-f]{16}"))) << marker;
    const auto created = clock::parse_rfc3339(text_of(c, "createdAt"));
    const auto due = clock::parse_rfc3339(text_of(c, "rotationDueAt"));
    ASSERT_TRUE(created && due) << json::write(c);
    EXPECT_EQ(clock::unix_seconds(*due) - clock::unix_seconds(*created), 90 * 86400);
    EXPECT_TRUE(text_of(c, "createdAt").ends_with("+00:00"));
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
    for (const auto& [k, v] : (*moto_user)->tags) tags += k + "=" + v + ";";
    EXPECT_EQ(tags, "orvane:managed=true;orvane:credential-id=" + text_of(c, "id") +
                        ";orvane:workspace-id=" + workspace_id + ";orvane:marker=" + marker +
                        ";orvane:name=Billing.Export_1;orvane:environment=production;"
                        "orvane:bucket=archive-bucket;orvane:owner=Data team;"
                        "orvane:application=ledger;");
    auto moto_policy = admin_iam().get_policy(text_of(c, "policyArn"));
    ASSERT_TRUE(moto_policy.ok() && *moto_policy);
    EXPECT_EQ((*moto_policy)->description, "Managed by Orvane for credential 'Billing.Export_1'");
    EXPECT_EQ(iam::marker_tag_value((*moto_policy)->tags), marker);
    aws::iam::IamClient admin(admin_config());
    auto attached = admin.list_attached_user_policies(user);
    ASSERT_TRUE(attached.ok());
    ASSERT_EQ(attached->items.size(), 1u);
    EXPECT_EQ(attached->items[0].policy_arn, text_of(c, "policyArn"));
    auto moto_key_status = moto_key(user, key_id);
    ASSERT_TRUE(moto_key_status);
    EXPECT_EQ(moto_key_status->status, store::AwsKeyStatus::Active);

    EXPECT_EQ(joined(audit_trail()),
              "iam_user.created,iam_policy.created,iam_policy.attached,access_key.created");
    auto events = rows(
        "SELECT target, details, workspace_id, aws_account_id FROM audit_events "
        "WHERE action LIKE 'iam_%' OR action LIKE 'access_key.%' ORDER BY rowid");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0][0], user);
    EXPECT_EQ(events[1][0], text_of(c, "policyArn"));
    EXPECT_EQ(events[1][1],
              R"({"after":{"template":null,"buckets":[{"name":"archive-bucket","prefixes":[]},)"
              R"({"name":"reports-bucket","prefixes":[]}],"actions":["s3:GetObject"],)"
              R"("requireTls":false,"sourceIps":[],"denyGuardrails":false}})");
    EXPECT_EQ(events[2][0], user);
    EXPECT_EQ(events[3][0], key_id);
    EXPECT_EQ(events[3][2], workspace_id);
    EXPECT_EQ(events[3][3], "123456789012");

    // The sealed secret, opened by a script that knows only the vault's format, signs as the
    // new user.
    int status = 0;
    const std::string out = run_command(
        "python3 " + quoted(std::string(ORVANE_SOURCE_DIR) + "/tests/vault/open_vault.py") + " " +
            quoted((m_home.path() / "app.orvane.orvane" / "vault.db").string()) + " " +
            quoted(std::string(kPassword)),
        status);
    ASSERT_EQ(status, 0) << out;
    auto opened = json::parse(out);
    ASSERT_TRUE(opened.ok()) << out;
    std::string secret;
    for (const auto& s : opened->find("secrets")->items())
        if (text_of(s, "kind") == "aws_secret_access_key" &&
            text_of(s, "ref_id") == text_of(key, "id"))
            secret = text_of(s, "plaintext");
    ASSERT_EQ(secret.size(), 40u);
    aws::AwsCredentials own{key_id, SecretString(secret), {}, {}};
    aws::StsClient sts(orvane::testing::test_config(MotoServer::instance().endpoint(), own));
    auto identity = sts.get_caller_identity();
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity->arn, text_of(c, "userArn"));
}

TEST_F(Provisioning, RefusedRequestsReachNoIamOperationAndStoreNothing) {
    connect_provisioner("prov-refusals");
    struct Case {
        Value extra;
        std::string code;
        std::string message;
    };
    const std::string too_long(49, 'n');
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
        AwsFake::instance().reset();
        Value answer = provision(provision_request("Reports", c.extra));
        EXPECT_EQ(code_of(answer), c.code) << json::write(answer);
        EXPECT_EQ(text_of(*answer.find("err"), "message"), c.message);
        // The account's identity check comes first; nothing after it reaches AWS.
        EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");
        EXPECT_EQ(credential_count(), 0u);
    }

    AwsFake::instance().reset();
    Value unknown = provision(provision_request("Reports", Value::object({{"accountPk", "none"}})));
    EXPECT_EQ(json::write(*unknown.find("err")),
              R"({"code":"not_found","message":"AWS account not found"})");
    Value unreadable =
        call("credential_provision",
             Value::object({{"request", Value::object({{"workspaceId", workspace_id}})}}));
    ASSERT_TRUE(unreadable.find("err")->is_string()) << json::write(unreadable);
    EXPECT_TRUE(unreadable.find("err")->as_string().starts_with(
        "invalid args `request` for command `credential_provision`"));
    ok_of(call("vault_lock"));
    EXPECT_EQ(code_of(provision(provision_request("Reports"))), "vault_locked");
    EXPECT_TRUE(logged_ops().empty()) << joined(logged_ops());
    ok_of(call("vault_unlock", Value::object({{"password", kPassword}})));
    EXPECT_EQ(credential_count(), 0u);
}

TEST_F(Provisioning, AnAccountWhoseFirstIdentityCheckFailedMustBeConnectedFirst) {
    provisioner = make_moto_user("prov-unconnected", false);
    put_user_policy(provisioner.name, "orvane-provisioner", kProvisionerPolicy);
    fault(Value::array({Value::object({{"op", "GetCallerIdentity"},
                                       {"kind", "error"},
                                       {"status", 500},
                                       {"code", "ServiceUnavailable"}})}));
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

TEST_F(Provisioning, AFaultAtEachStepIsKeptAndAResumeSendsOnlyTheMissingSteps) {
    connect_provisioner("prov-faults");
    struct Case {
        std::string op;
        std::string state_left;
        std::string message;
        std::string trail;
        std::string resumed;
    };
    const Case cases[] = {
        {"CreateUser", "pending", "AWS error (LimitExceeded): Creating IAM user: injected fault",
         "iam_user.created!",
         "GetCallerIdentity,GetUser,CreateUser,ListPolicies,CreatePolicy,AttachUserPolicy,"
         "CreateAccessKey"},
        {"CreatePolicy", "user_created",
         "AWS error (LimitExceeded): Creating IAM policy: injected fault",
         "iam_user.created,iam_policy.created!",
         "GetCallerIdentity,ListPolicies,CreatePolicy,AttachUserPolicy,ListAccessKeys,"
         "CreateAccessKey"},
        {"AttachUserPolicy", "policy_created",
         "AWS error (LimitExceeded): Attaching IAM policy: injected fault",
         "iam_user.created,iam_policy.created,iam_policy.attached!",
         "GetCallerIdentity,AttachUserPolicy,ListAccessKeys,CreateAccessKey"},
        {"CreateAccessKey", "policy_attached",
         "AWS error (LimitExceeded): Creating access key: injected fault",
         "iam_user.created,iam_policy.created,iam_policy.attached,access_key.created!",
         "GetCallerIdentity,ListAccessKeys,CreateAccessKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        rows("DELETE FROM audit_events");
        AwsFake::instance().reset();
        fault(Value::array({Value::object(
            {{"op", c.op}, {"kind", "error"}, {"status", 409}, {"code", "LimitExceeded"}})}));
        Value failed = provision(provision_request("Stepwise"));
        EXPECT_EQ(json::write(*failed.find("err")),
                  R"({"code":"aws","message":")" + c.message + R"(","aws_code":"LimitExceeded"})");
        Value left = newest_credential();
        const std::string id = text_of(left, "id");
        EXPECT_EQ(text_of(left, "provisionState"), c.state_left);
        EXPECT_EQ(text_of(left, "provisionError"), c.message);
        EXPECT_EQ(joined(audit_trail()), c.trail);

        AwsFake::instance().reset();
        Value resumed = ok_of(resume(id));
        EXPECT_EQ(joined(logged_ops()), c.resumed);
        EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
        EXPECT_EQ(text_of(resumed, "provisionError"), "<null>");
        EXPECT_EQ(resumed.find("keys")->items().size(), 1u);
        EXPECT_TRUE(joined(audit_trail()).ends_with("access_key.created"));
    }
}

TEST_F(Provisioning, AnActionTheIdentityLacksIsRefusedByIamAndResumedOnceGranted) {
    std::string without_attach(kProvisionerPolicy);
    without_attach.replace(without_attach.find("\"iam:AttachUserPolicy\","), 23, "");
    connect_provisioner("prov-no-attach", without_attach);
    Value failed = provision(provision_request("Attachless"));
    EXPECT_EQ(code_of(failed), "aws_access_denied") << json::write(failed);
    Value left = newest_credential();
    EXPECT_EQ(text_of(left, "provisionState"), "policy_created");
    EXPECT_TRUE(text_of(left, "provisionError")
                    .starts_with("AWS denied the request (AccessDenied): Attaching IAM policy: "))
        << text_of(left, "provisionError");

    put_user_policy(provisioner.name, "orvane-provisioner", kProvisionerPolicy);
    AwsFake::instance().reset();
    Value resumed = ok_of(resume(text_of(left, "id")));
    EXPECT_EQ(joined(logged_ops()),
              "GetCallerIdentity,AttachUserPolicy,ListAccessKeys,CreateAccessKey");
    EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
}

TEST_F(Provisioning, ALostAnswerLeavesAResourceThatTheResumeAdopts) {
    connect_provisioner("prov-lost");
    struct Case {
        std::string op;
        std::string resumed;
    };
    const Case cases[] = {
        {"CreateUser",
         "GetCallerIdentity,GetUser,ListPolicies,CreatePolicy,AttachUserPolicy,"
         "ListAccessKeys,CreateAccessKey"},
        {"CreatePolicy",
         "GetCallerIdentity,ListPolicies,GetPolicy,AttachUserPolicy,ListAccessKeys,"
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
        EXPECT_EQ(joined(audit_trail()).substr(0, 17),
                  c.op == "CreateUser" ? "iam_user.created!" : "iam_user.created,");
    }
}

TEST_F(Provisioning, AUserWithTheCredentialsNameButAnotherMarkerIsNeverAdopted) {
    connect_provisioner("prov-foreign");
    fault(Value::array({Value::object(
        {{"op", "CreateUser"}, {"kind", "error"}, {"status", 409}, {"code", "LimitExceeded"}})}));
    ASSERT_EQ(code_of(provision(provision_request("Squatted"))), "aws");
    Value left = newest_credential();
    aws::iam::IamClient admin(admin_config());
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
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetUser");
    EXPECT_EQ(text_of(credential(text_of(left, "id")), "provisionError"), message);
    EXPECT_EQ(audit_trail().back(), "iam_user.created!");
}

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
        Value faults = Value::array(
            {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.5}})});
        if (c.deactivation_refused)
            faults.items().push_back(Value::object({{"op", "UpdateAccessKey"},
                                                    {"kind", "error"},
                                                    {"status", 409},
                                                    {"code", "ServiceFailure"}}));
        fault(std::move(faults));
        const auto pending = send("credential_provision",
                                  Value::object({{"request", provision_request("Unsealed")}}));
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
        EXPECT_EQ(logged_count("UpdateAccessKey"), 1u);
        EXPECT_TRUE(
            rows("SELECT id FROM secrets WHERE ref_id = '" + text_of(key, "id") + "'").empty());
        auto event = rows(
            "SELECT target, success, error FROM audit_events WHERE action = "
            "'access_key.secret_persist_failed' ORDER BY rowid DESC LIMIT 1");
        ASSERT_EQ(event.size(), 1u);
        EXPECT_EQ(event[0], (std::vector<std::string>{
                                key_id, "0", "The vault is locked. Unlock it to continue."}));

        Value refused = resume(text_of(c_left, "id"));
        EXPECT_EQ(json::write(*refused.find("err")),
                  R"({"code":"confirmation_required","message":"Confirmation required: A key )"
                  R"(exists whose secret was lost. Delete that key (Clean up) before retrying."})");
    }
}

// The row cannot take "key_created" (its workspace was deleted meanwhile): the new key must not
// stay active in IAM with nobody holding its secret.
TEST_F(Provisioning, AFailedSaveOfTheNewKeysStateStillDeactivatesTheKey) {
    connect_provisioner("prov-save-lost");
    fault(Value::array(
        {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.5}})}));
    const auto pending =
        send("credential_provision", Value::object({{"request", provision_request("Orphan")}}));
    wait_for_request("CreateAccessKey");
    const std::string user = text_of(newest_credential(), "userName");
    ok_of(call("workspace_delete", Value::object({{"id", workspace_id}})));
    Value failed = answer(pending);
    EXPECT_EQ(json::write(*failed.find("err")),
              R"({"code":"not_found","message":"Credential not found"})");

    auto keys = admin_iam().list_access_keys(user);
    ASSERT_TRUE(keys.ok());
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ(keys->front().status, store::AwsKeyStatus::Inactive);
    auto event = rows(
        "SELECT target, success, error FROM audit_events WHERE action = "
        "'access_key.secret_persist_failed'");
    ASSERT_EQ(event.size(), 1u);
    EXPECT_EQ(event[0],
              (std::vector<std::string>{keys->front().access_key_id, "0", "Credential not found"}));
    EXPECT_TRUE(rows("SELECT id FROM secrets WHERE kind = 'aws_secret_access_key'").empty());
}

// The program died after CreateAccessKey reached IAM and before its answer was handled (here
// the answer is lost on the way): IAM holds an active key whose secret nobody has. The resume
// deletes it before it creates the key whose secret it keeps, so the user ends with one key;
// also when a refresh (or the sweep) has meanwhile recorded the lost key as an external one.
TEST_F(Provisioning, AKeyFromAnInterruptedCreationIsDeletedBeforeTheResumeCreatesOne) {
    connect_provisioner("prov-key-lost");
    for (const bool refreshed_first : {false, true}) {
        SCOPED_TRACE(refreshed_first ? "refreshed first" : "resumed at once");
        AwsFake::instance().reset();
        fault(Value::array({Value::object({{"op", "after:CreateAccessKey"}, {"kind", "drop"}})}));
        Value failed = provision(provision_request("Interrupted"));
        ASSERT_NE(failed.find("err"), nullptr) << json::write(failed);
        Value left = newest_credential();
        const std::string id = text_of(left, "id");
        const std::string user = text_of(left, "userName");
        EXPECT_EQ(text_of(left, "provisionState"), "policy_attached");
        EXPECT_TRUE(left.find("keys")->items().empty());
        auto before = admin_iam().list_access_keys(user);
        ASSERT_TRUE(before.ok());
        ASSERT_EQ(before->size(), 1u);
        const std::string lost = before->front().access_key_id;
        if (refreshed_first) {
            Value refreshed = ok_of(call("credential_refresh", Value::object({{"id", id}})));
            ASSERT_EQ(refreshed.find("keys")->items().size(), 1u);
            EXPECT_TRUE(refreshed.find("keys")->items().front().find("external")->as_bool());
        }

        rows("DELETE FROM audit_events");
        AwsFake::instance().reset();
        Value resumed = ok_of(resume(id));
        EXPECT_EQ(joined(logged_ops()),
                  "GetCallerIdentity,ListAccessKeys,DeleteAccessKey,CreateAccessKey");
        EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
        std::string held;
        std::string held_row;
        for (const auto& key : resumed.find("keys")->items()) {
            if (text_of(key, "accessKeyId") == lost) {
                EXPECT_EQ(text_of(key, "awsStatus"), "deleted");
                EXPECT_NE(text_of(key, "deletedAt"), "<null>");
                continue;
            }
            EXPECT_TRUE(held.empty()) << "a second key " << text_of(key, "accessKeyId");
            EXPECT_TRUE(key.find("secretAvailable")->as_bool());
            held = text_of(key, "accessKeyId");
            held_row = text_of(key, "id");
        }
        EXPECT_EQ(resumed.find("keys")->items().size(), refreshed_first ? 2u : 1u);
        auto after = admin_iam().list_access_keys(user);
        ASSERT_TRUE(after.ok());
        ASSERT_EQ(after->size(), 1u);
        EXPECT_EQ(after->front().access_key_id, held);
        EXPECT_NE(after->front().access_key_id, lost);
        EXPECT_EQ(joined(audit_trail()), "access_key.deleted,access_key.created");
        EXPECT_EQ(
            rows("SELECT target, success, workspace_id, aws_account_id FROM audit_events "
                 "WHERE action = 'access_key.deleted'"),
            (std::vector<std::vector<std::string>>{{lost, "1", workspace_id, "123456789012"}}));

        // The stored secret belongs to the key IAM kept: it signs as the credential's user.
        AwsFake::instance().reset();
        Value tested = ok_of(call("key_test", Value::object({{"keyId", held_row}})));
        EXPECT_TRUE(tested.find("ok")->as_bool()) << json::write(tested);
        EXPECT_EQ(text_of(tested, "arn"), text_of(resumed, "userArn"));
    }
}

// When the lost key cannot be listed or deleted, no key is created beside it: the resume fails
// as a step does, and a later resume finds the key again.
TEST_F(Provisioning, AResumeThatCannotRemoveTheLostKeyCreatesNone) {
    connect_provisioner("prov-key-stuck");
    fault(Value::array({Value::object({{"op", "after:CreateAccessKey"}, {"kind", "drop"}})}));
    ASSERT_NE(provision(provision_request("Stuck")).find("err"), nullptr);
    const Value left = newest_credential();
    const std::string id = text_of(left, "id");
    auto listed = admin_iam().list_access_keys(text_of(left, "userName"));
    ASSERT_TRUE(listed.ok() && listed->size() == 1u);
    const std::string lost = listed->front().access_key_id;
    struct Case {
        std::string op;
        std::string message;
        std::string event;
    };
    const Case cases[] = {
        {"ListAccessKeys", "AWS error (ServiceFailure): Listing access keys: injected fault",
         "access_key.created!"},
        {"DeleteAccessKey", "AWS error (ServiceFailure): Deleting access key: injected fault",
         "access_key.deleted!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        rows("DELETE FROM audit_events");
        AwsFake::instance().reset();
        fault(Value::array({error_fault(c.op, "ServiceFailure")}));
        Value failed = resume(id);
        EXPECT_EQ(text_of(*failed.find("err"), "message"), c.message) << json::write(failed);
        EXPECT_EQ(logged_count("CreateAccessKey"), 0u);
        EXPECT_EQ(joined(audit_trail()), c.event);
        const Value kept = credential(id);
        EXPECT_EQ(text_of(kept, "provisionState"), "policy_attached");
        EXPECT_EQ(text_of(kept, "provisionError"), c.message);
    }
    EXPECT_EQ(rows("SELECT target FROM audit_events WHERE action = 'access_key.deleted'"),
              (std::vector<std::vector<std::string>>{{lost}}));

    AwsFake::instance().reset();
    Value resumed = ok_of(resume(id));
    EXPECT_EQ(joined(logged_ops()),
              "GetCallerIdentity,ListAccessKeys,DeleteAccessKey,CreateAccessKey");
    auto after = admin_iam().list_access_keys(text_of(left, "userName"));
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ(after->front().access_key_id,
              text_of(resumed.find("keys")->items().front(), "accessKeyId"));
}

// Only a key that the store does not record and that IAM made since the credential was created
// can come from an interrupted creation: any other key of the user is left as it is.
TEST_F(Provisioning, TheResumeLeavesOlderAndRecordedKeysAlone) {
    connect_provisioner("prov-key-kept");
    struct Case {
        const char* what;
        bool recorded;
        bool credential_younger;
    };
    const Case cases[] = {
        {"a key older than the credential", false, true},
        {"a key the store records", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AwsFake::instance().reset();
        fault(Value::array({error_fault("CreateAccessKey", "LimitExceeded")}));
        ASSERT_EQ(code_of(provision(provision_request("Kept"))), "aws");
        const Value left = newest_credential();
        const std::string id = text_of(left, "id");
        const std::string user = text_of(left, "userName");
        auto made = admin_iam().create_access_key(user);
        ASSERT_TRUE(made.ok());
        const std::string other = made->access_key_id;
        if (c.recorded)
            rows(
                "INSERT INTO access_keys (id, credential_id, access_key_id, aws_status, "
                "secret_available, external, created_at) VALUES ('row-" +
                other + "', '" + id + "', '" + other + "', 'active', 0, 0, '" +
                clock::format_offset(clock::now()) + "')");
        if (c.credential_younger)
            rows("UPDATE credentials SET created_at = '" +
                 clock::format_offset(clock::now() + std::chrono::hours(1)) + "' WHERE id = '" +
                 id + "'");

        rows("DELETE FROM audit_events");
        AwsFake::instance().reset();
        Value resumed = ok_of(resume(id));
        EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,ListAccessKeys,CreateAccessKey");
        EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
        EXPECT_EQ(joined(audit_trail()), "access_key.created");
        auto kept = moto_key(user, other);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, store::AwsKeyStatus::Active);
        auto keys = admin_iam().list_access_keys(user);
        ASSERT_TRUE(keys.ok());
        EXPECT_EQ(keys->size(), 2u);
    }
}

// A double click on "Resume" must not give the user two keys.
TEST_F(Provisioning, TwoResumesAtOnceCreateOneKey) {
    connect_provisioner("prov-double");
    fault(Value::array({Value::object({{"op", "CreateAccessKey"},
                                       {"kind", "error"},
                                       {"status", 409},
                                       {"code", "LimitExceeded"}})}));
    ASSERT_EQ(code_of(provision(provision_request("Twice"))), "aws");
    const std::string id = text_of(newest_credential(), "id");

    AwsFake::instance().reset();
    fault(Value::array(
        {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.0}})}));
    const auto first = send("credential_resume", Value::object({{"id", id}}));
    const auto second = send("credential_resume", Value::object({{"id", id}}));
    Value a = ok_of(answer(first));
    Value b = ok_of(answer(second));
    EXPECT_EQ(text_of(a, "provisionState"), "complete");
    EXPECT_EQ(text_of(b, "provisionState"), "complete");
    EXPECT_EQ(logged_count("CreateAccessKey"), 1u);
    EXPECT_EQ(credential(id).find("keys")->items().size(), 1u);
    auto keys = admin_iam().list_access_keys(text_of(a, "userName"));
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys->size(), 1u);
}

TEST_F(Provisioning, EndPointsOfTheChainAreAnsweredAsTheyStand) {
    connect_provisioner("prov-ends");
    Value done = ok_of(provision(provision_request("Finished")));
    const std::string id = text_of(done, "id");
    struct Case {
        std::string state;
        std::string error;
    };
    const Case cases[] = {
        {"complete", "<null>"},
        {"key_created", "kept as it was"},
        {"failed", "kept as it was"},
        // A usable key is already recorded: the chain completes without IAM.
        {"policy_attached", "<null>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        if (c.state != "complete")
            set_state(id, c.state);
        AwsFake::instance().reset();
        Value resumed = ok_of(resume(id));
        EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");
        EXPECT_EQ(text_of(resumed, "provisionState"),
                  c.state == "policy_attached" ? "complete" : c.state);
        EXPECT_EQ(text_of(resumed, "provisionError"), c.error);
    }
    Value missing = resume("no-such-credential");
    EXPECT_EQ(json::write(*missing.find("err")),
              R"({"code":"not_found","message":"Credential not found"})");
}

}  // namespace
}  // namespace orvane::accounts_test
