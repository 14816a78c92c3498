// credential_cleanup, credential_refresh and policy_change_preview through the command driver,
// against moto and the fake.

#include <gtest/gtest.h>

#include "credentials/provisioning_test_bed.hpp"

namespace orvane::accounts_test {
namespace {

using Cleanup = ProvisioningBed;

// Drives credential_cleanup, credential_refresh and policy_change_preview through the command
// driver and checks three things: the IAM requests the fake logs, the audit trail, and the states
// saved on the record. Each test first provisions a credential, often with an injected fault that
// stops provisioning at a chosen step. It then resets the fake so the log holds only the command
// under test. Cleanup must undo exactly what the stopped provisioning left, in a fixed order, and
// a second run must only read. Preview must write nothing and compares policy documents by
// content, not by layout or member order.
Value cleanup_args(const std::string& id, bool delete_local) {
    return Value::object({{"id", id}, {"deleteLocalRecord", delete_local}});
}

// Each case stops provisioning at a different step, which leaves a different provisionState
// behind. Cleanup must then send exactly the listed requests, in order, and log exactly the listed
// audit events. Example: a CreatePolicy fault leaves user_created, so cleanup lists the user's
// keys and deletes only the user, with no policy requests.
TEST_F(Cleanup, RemovesWhatEachStoppedProvisioningLeftInOrder) {
    connect_provisioner("cleanup-states");
    // requests and events hold comma-joined expectations, compared against joined(logged_ops())
    // and joined(audit_trail()).
    struct Case {
        std::string name;
        Value faults;
        bool lock_during_key;  // the vault locks while CreateAccessKey is held: "secret_lost"
        std::string state_left;
        std::string requests;
        std::string events;
    };
    const Case cases[] = {
        {"pending, nothing in AWS", Value::array({error_fault("CreateUser", "LimitExceeded")}),
         false, "pending", "GetCallerIdentity,GetUser", ""},
        {"user only", Value::array({error_fault("CreatePolicy", "LimitExceeded")}), false,
         "user_created", "GetCallerIdentity,GetUser,ListAccessKeys,DeleteUser", "iam_user.deleted"},
        {"user and policy, not attached",
         Value::array({error_fault("AttachUserPolicy", "LimitExceeded")}), false, "policy_created",
         "GetCallerIdentity,GetUser,ListAccessKeys,DetachUserPolicy,DeleteUser,GetPolicy,"
         "ListPolicyVersions,DeletePolicy",
         "iam_user.deleted,iam_policy.deleted"},
        {"a key whose answer was lost",
         Value::array({Value::object({{"op", "after:CreateAccessKey"}, {"kind", "drop"}})}), false,
         "policy_attached",
         "GetCallerIdentity,GetUser,ListAccessKeys,DeleteAccessKey,DetachUserPolicy,DeleteUser,"
         "GetPolicy,ListPolicyVersions,DeletePolicy",
         "access_key.deleted,iam_user.deleted,iam_policy.deleted"},
        {"secret lost",
         Value::array(
             {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.0}})}),
         true, "secret_lost",
         "GetCallerIdentity,GetUser,ListAccessKeys,DeleteAccessKey,DetachUserPolicy,DeleteUser,"
         "GetPolicy,ListPolicyVersions,DeletePolicy",
         "access_key.deleted,iam_user.deleted,iam_policy.deleted"},
    };
    // Every case starts from a reset fake, so one case's faults and request log never leak into
    // the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AwsFake::instance().reset();
        fault(c.faults);
        // The provision is sent without waiting for its answer. The delay on CreateAccessKey gives
        // time to lock the vault while that request is in flight, so the new secret cannot be
        // stored. Provision then answers internal and leaves secret_lost. The vault is unlocked
        // again because cleanup needs it.
        if (c.lock_during_key) {
            const auto pending = send("credential_provision",
                                      Value::object({{"request", provision_request("Stopped")}}));
            wait_for_request("CreateAccessKey");
            ok_of(call("vault_lock"));
            EXPECT_EQ(code_of(answer(pending)), "internal");
            ok_of(call("vault_unlock", Value::object({{"password", kPassword}})));
        } else {
            // Any failure code will do here; the provisionState assertion below pins which step
            // actually stopped.
            EXPECT_NE(code_of(provision(provision_request("Stopped"))), "<ok>");
        }
        Value left = newest_credential();
        const std::string id = text_of(left, "id");
        // ASSERT rather than EXPECT: if the fault stopped a different step, the expected requests
        // and events below would be meaningless.
        ASSERT_EQ(text_of(left, "provisionState"), c.state_left);
        // Drops the events written by provisioning, so audit_trail() holds only what cleanup logs.
        rows("DELETE FROM audit_events");

        AwsFake::instance().reset();
        // deleteLocalRecord is false so the record survives and its states can be checked.
        Value cleaned = ok_of(call("credential_cleanup", cleanup_args(id, false)));
        EXPECT_EQ(joined(logged_ops()), c.requests);
        EXPECT_EQ(joined(audit_trail()), c.events);
        // Whatever state cleanup starts from, it ends in this one set of states.
        EXPECT_EQ(text_of(cleaned, "provisionState"), "deprovisioned");
        EXPECT_EQ(text_of(cleaned, "provisionError"), "<null>");
        EXPECT_EQ(text_of(cleaned, "policyState"), "missing");
        EXPECT_EQ(text_of(cleaned, "status"), "deleted_in_aws");
        // get_user answers ok with an empty optional when the user no longer exists, so ok plus
        // false means the user is gone.
        auto user = admin_iam().get_user(text_of(left, "userName"));
        ASSERT_TRUE(user.ok());
        EXPECT_FALSE(*user);
        // Every key row ends deleted with a deletion time, including one whose CreateAccessKey
        // answer was dropped. Its secret row must also be removed.
        for (const auto& key : cleaned.find("keys")->items()) {
            EXPECT_EQ(text_of(key, "awsStatus"), "deleted");
            EXPECT_NE(text_of(key, "deletedAt"), "<null>");
            EXPECT_TRUE(
                rows("SELECT id FROM secrets WHERE ref_id = '" + text_of(key, "id") + "'").empty());
        }

        // A second clean-up finds nothing left and saves the same states.
        AwsFake::instance().reset();
        Value again = ok_of(call("credential_cleanup", cleanup_args(id, false)));
        EXPECT_EQ(text_of(again, "provisionState"), "deprovisioned");
        // The repeated cleanup may only read. Any delete or detach request here would mean it did
        // not notice the resources were already gone.
        for (const auto& op : logged_ops())
            EXPECT_TRUE(op.starts_with("Get") || op == "ListAccessKeys") << op;
    }
}

// A fully provisioned credential is refused with a pointer to the user-deletion command. A
// credential left pending can be cleaned with deleteLocalRecord true, which removes the record
// itself. An unknown id answers not_found.
TEST_F(Cleanup, RefusesACompleteCredentialAndCanRemoveTheLocalRecord) {
    connect_provisioner("cleanup-refusals");
    const std::string complete = text_of(ok_of(provision(provision_request("Whole"))), "id");
    AwsFake::instance().reset();
    Value refused = call("credential_cleanup", cleanup_args(complete, false));
    EXPECT_EQ(json::write(*refused.find("err")),
              R"({"code":"validation","message":"This credential is fully provisioned. Use )"
              R"('Delete IAM user' instead."})");
    // Only the identity check went out: the refusal comes after the account check and before any
    // IAM read.
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");

    // A CreateUser fault leaves the record pending, with nothing created in AWS.
    fault(Value::array({error_fault("CreateUser", "LimitExceeded")}));
    EXPECT_EQ(code_of(provision(provision_request("Gone"))), "aws");
    const std::string pending = text_of(newest_credential(), "id");
    Value removed = ok_of(call("credential_cleanup", cleanup_args(pending, true)));
    // When the local record is removed, the answer is null instead of the record.
    EXPECT_TRUE(removed.is_null());
    EXPECT_EQ(code_of(call("credential_get", Value::object({{"id", pending}}))), "not_found");
    EXPECT_EQ(code_of(call("credential_cleanup", cleanup_args("nope", false))), "not_found");
}

// The user's orvane:marker tag is overwritten with another value, so the user no longer proves it
// belongs to this record. Cleanup must stop after GetUser with an ownership error, leaving the
// user and the record's state untouched.
TEST_F(Cleanup, AUserTaggedForAnotherRecordIsLeftAlone) {
    connect_provisioner("cleanup-foreign");
    fault(Value::array({error_fault("CreatePolicy", "LimitExceeded")}));
    EXPECT_EQ(code_of(provision(provision_request("Retagged"))), "aws");
    Value left = newest_credential();
    aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, admin_config());
    ASSERT_TRUE(aws::call_query(client, "TagUser",
                                aws::QueryBody("TagUser", "2010-05-08")
                                    .add("UserName", text_of(left, "userName"))
                                    .add_tags("Tags", {{"orvane:marker", "0000000000000000"}}))
                    .ok());

    AwsFake::instance().reset();
    Value refused = call("credential_cleanup", cleanup_args(text_of(left, "id"), false));
    // The whole answer is printed when the code differs, to show what came back instead.
    EXPECT_EQ(code_of(refused), "ownership") << json::write(refused);
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetUser");
    auto user = admin_iam().get_user(text_of(left, "userName"));
    ASSERT_TRUE(user.ok());
    EXPECT_TRUE(*user);
    EXPECT_EQ(text_of(credential(text_of(left, "id")), "provisionState"), "user_created");
}

// A fully provisioned credential refreshes to active_in_aws and in_sync with a verification time
// set, and the identity check is always the first request.
TEST_F(Cleanup, RefreshAnswersTheCredentialAsIamHasIt) {
    connect_provisioner("refresh-driver");
    Value c = ok_of(provision(provision_request("Fresh")));
    AwsFake::instance().reset();
    Value refreshed = ok_of(call("credential_refresh", Value::object({{"id", text_of(c, "id")}})));
    EXPECT_EQ(text_of(refreshed, "status"), "active_in_aws");
    EXPECT_EQ(text_of(refreshed, "policyState"), "in_sync");
    EXPECT_NE(text_of(refreshed, "lastVerifiedAt"), "<null>");
    EXPECT_EQ(logged_ops().front(), "GetCallerIdentity");
    EXPECT_EQ(code_of(call("credential_refresh", Value::object({{"id", "nope"}}))), "not_found");
}

// Preview builds a wider policy, adding s3:PutObject, and checks the answer in stages. First it
// runs with no remote check, then with one against an unchanged policy, a reordered live version
// and an edited live version. It also covers a refused config and a credential that has no policy.
TEST_F(Cleanup, PreviewReportsDriftOnlyWhenTheLiveDocumentReallyDiffers) {
    connect_provisioner("preview-drift");
    Value c = ok_of(provision(provision_request("Previewed")));
    const std::string id = text_of(c, "id");
    const std::string arn = text_of(c, "policyArn");
    Value wider = Value::object(
        {{"buckets", Value::array({Value::object({{"name", "reports-bucket"}})})},
         {"actions", Value::array({"s3:GetObject", "s3:ListBucket", "s3:PutObject"})}});
    // checkRemote decides whether the live default policy version is fetched and compared with the
    // stored document.
    auto preview = [&](bool remote, Value config) {
        return call(
            "policy_change_preview",
            Value::object({{"id", id}, {"config", std::move(config)}, {"checkRemote", remote}}));
    };

    // Without the remote check nothing reaches AWS, and a locked vault does not matter.
    AwsFake::instance().reset();
    // Locked vault: the local preview still works with no AWS request, while the remote preview is
    // refused with vault_locked.
    ok_of(call("vault_lock"));
    Value local = ok_of(preview(false, wider));
    EXPECT_TRUE(logged_ops().empty());
    EXPECT_EQ(code_of(preview(true, wider)), "vault_locked");
    ok_of(call("vault_unlock", Value::object({{"password", kPassword}})));
    // Without the remote check, drift is false and remoteDocument is null. The diff still flags
    // the added PutObject as a widening.
    EXPECT_FALSE(local.find("drift")->as_bool());
    EXPECT_TRUE(local.find("remoteDocument")->is_null());
    EXPECT_TRUE(local.find("diff")->find("widened")->as_bool());
    const std::string before = text_of(local, "before");
    // before is pretty-printed with two-space indentation, which is the layout the remoteDocument
    // check below also expects.
    EXPECT_TRUE(before.starts_with("{\n  \"Version\": \"2012-10-17\",\n  \"Statement\": [\n"))
        << before;
    EXPECT_NE(text_of(local, "after").find("s3:PutObject"), std::string::npos);
    // Only the first 35 characters of the last capability line are compared.
    EXPECT_EQ(local.find("capabilities")->items().back().as_string().substr(0, 35),
              "Effective access can still be reduc");
    std::string members;
    for (const auto& [key, value] : local.members()) members += key + ",";
    // The order of the answer's members is checked as well as their presence.
    EXPECT_EQ(members, "before,after,diff,capabilities,warnings,drift,remoteDocument,");

    AwsFake::instance().reset();
    Value same = ok_of(preview(true, wider));
    // A remote preview reads the policy (for its default version) and then that version's
    // document, after the identity check.
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetPolicy,GetPolicyVersion");
    EXPECT_FALSE(same.find("drift")->as_bool());

    // A new default version that only reorders members is the same policy.
    aws::iam::IamClient admin(admin_config());
    auto stored =
        json::parse(rows("SELECT policy_document FROM credentials WHERE id = '" + id + "'")[0][0]);
    ASSERT_TRUE(stored.ok());
    Value reordered = Value::object();
    // The stored document's members are copied in reverse order and made the default version,
    // pretty-printed. The content is unchanged, so there must be no drift.
    for (auto it = stored->members().rbegin(); it != stored->members().rend(); ++it)
        reordered.add(it->first, it->second);
    ASSERT_TRUE(admin.create_policy_version(arn, json::write_pretty(reordered), true).ok());
    EXPECT_FALSE(ok_of(preview(true, wider)).find("drift")->as_bool());

    // An edit made outside the program is drift, shown as the live document re-printed.
    const std::string edited =
        R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:*",)"
        R"("Resource":"*"}]})";
    ASSERT_TRUE(admin.create_policy_version(arn, edited, true).ok());
    Value drifted = ok_of(preview(true, wider));
    EXPECT_TRUE(drifted.find("drift")->as_bool());
    // The live document comes back re-printed in the same pretty layout, not as the compact text
    // that was stored.
    EXPECT_EQ(text_of(drifted, "remoteDocument"),
              "{\n  \"Version\": \"2012-10-17\",\n  \"Statement\": [\n    {\n      \"Effect\": "
              "\"Allow\",\n      \"Action\": \"s3:*\",\n      \"Resource\": \"*\"\n    }\n  ]\n}");
    // The preview writes nothing.
    EXPECT_EQ(text_of(credential(id), "policyState"), "in_sync");

    // A refused request ends the preview before any policy request.
    AwsFake::instance().reset();
    Value refused = preview(true, Value::object({{"buckets", Value::array()},
                                                 {"actions", Value::array({"s3:GetObject"})}}));
    // An empty bucket list is refused after the identity check and before GetPolicy.
    EXPECT_EQ(json::write(*refused.find("err")),
              R"({"code":"validation","message":"Select at least one bucket."})");
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");

    // A credential whose policy was never created has nothing live to compare.
    fault(Value::array({error_fault("CreatePolicy", "LimitExceeded")}));
    // A CreatePolicy fault leaves no policy ARN on the record, so the remote check has nothing
    // live to read and must report no drift.
    EXPECT_EQ(code_of(provision(provision_request("Policyless"))), "aws");
    const std::string policyless = text_of(newest_credential(), "id");
    AwsFake::instance().reset();
    Value none =
        ok_of(call("policy_change_preview",
                   Value::object({{"id", policyless}, {"config", wider}, {"checkRemote", true}})));
    EXPECT_FALSE(none.find("drift")->as_bool());
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity");
}

}  // namespace
}  // namespace orvane::accounts_test
