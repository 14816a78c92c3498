// rotation_status, rotation_create_key, key_test, key_set_active and key_delete through the
// command driver, against moto and the fake.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/clock.hpp"
#include "credentials/provisioning_test_bed.hpp"

namespace orvane::accounts_test {
namespace {

using Clock = std::chrono::steady_clock;
// Seconds in one day, used both to back-date stored stamps and to check due dates measured in
// whole days.
constexpr std::int64_t kDay = 86400;

// Adds helpers to the provisioning bed: addressing one key row, measuring stored stamps against
// now, and breaking the user's ownership marker directly in moto.
class KeyCommands : public ProvisioningBed {
  protected:
    // The key commands take the local key row id under "keyId", not the AWS access key id.
    Value key_args(const std::string& key_id) { return Value::object({{"keyId", key_id}}); }
    // at(0) throws on an empty list, so this is only used on credentials provisioned with exactly
    // one key.
    Value only_key(const Value& credential) { return credential.find("keys")->items().at(0); }

    // Seconds from now to a stored time stamp.
    std::int64_t seconds_until(const std::string& stamp) {
        auto parsed = clock::parse_rfc3339(stamp);
        EXPECT_TRUE(parsed) << stamp;
        // An unreadable stamp fails the test here and yields 0, so a following EXPECT_NEAR against
        // a day count fails too instead of passing by accident.
        return parsed ? clock::unix_seconds(*parsed) - clock::unix_seconds(clock::now()) : 0;
    }
    // A negative count gives a past stamp: -80 * kDay writes the instant eighty days back, in
    // format_z's form.
    std::string stamp_in(std::int64_t seconds) {
        return clock::format_z(
            clock::from_unix_seconds(clock::unix_seconds(clock::now()) + seconds));
    }

    // Replaces the value under the "orvane:marker" tag on the IAM user with a raw TagUser query,
    // so moto no longer holds the marker the local record expects.
    void retag_marker(const std::string& user) {
        aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, admin_config());
        // ASSERT_TRUE inside a void helper returns only from the helper; the test keeps running
        // after a failed retag.
        ASSERT_TRUE(aws::call_query(client, "TagUser",
                                    aws::QueryBody("TagUser", "2010-05-08")
                                        .add("UserName", user)
                                        .add_tags("Tags", {{"orvane:marker", "0000000000000000"}}))
                        .ok());
    }
};

// Covers the whole rotation cycle: a slot check, a rotation that keeps the 90-day period, a
// refusal at two keys, a key deleted outside the program, and a second rotation.
TEST_F(KeyCommands, RotationKeepsAtMostTwoKeysAndTheSamePeriodEachTime) {
    connect_provisioner("rotation-driver");
    Value c = ok_of(provision(provision_request("Rotated", Value::object({{"rotationDays", 90}}))));
    const std::string id = text_of(c, "id");
    const std::string user = text_of(c, "userName");
    const Value first = only_key(c);
    // Eighty days have passed since the credential and its key were made.
    rows("UPDATE credentials SET created_at = '" + stamp_in(-80 * kDay) + "', rotation_due_at = '" +
         stamp_in(10 * kDay) + "' WHERE id = '" + id + "'");
    // The key is stamped 5 s after the credential, the same gap as the first unit case, so the new
    // due date has to round to 90 days rather than truncate to 89.
    rows("UPDATE access_keys SET created_at = '" + stamp_in(-80 * kDay + 5) +
         "' WHERE credential_id = '" + id + "'");

    // With one AWS key the status reports a free slot, since IAM allows two keys per user.
    Value status = ok_of(call("rotation_status", Value::object({{"id", id}})));
    EXPECT_TRUE(status.find("slotAvailable")->as_bool());
    ASSERT_EQ(status.find("awsKeys")->items().size(), 1u);
    // A listed key joins the AWS listing (id, status, createDate) with the local row (localKeyId,
    // secretAvailable).
    const Value& listed = status.find("awsKeys")->items()[0];
    EXPECT_EQ(text_of(listed, "accessKeyId"), text_of(first, "accessKeyId"));
    EXPECT_EQ(text_of(listed, "status"), "active");
    EXPECT_NE(text_of(listed, "createDate"), "<null>");
    EXPECT_EQ(text_of(listed, "localKeyId"), text_of(first, "id"));
    EXPECT_TRUE(listed.find("secretAvailable")->as_bool());
    EXPECT_EQ(text_of(*status.find("credential"), "id"), id);
    // The answer's members in their order, and a listed key's text as the interface reads it.
    std::string members;
    for (const auto& [key, value] : status.members()) members += key + ",";
    EXPECT_EQ(members, "credential,awsKeys,slotAvailable,");
    // Pins the exact text, including member order and the unquoted boolean.
    EXPECT_EQ(json::write(listed), R"({"accessKeyId":")" + text_of(first, "accessKeyId") +
                                       R"(","status":"active","createDate":")" +
                                       text_of(listed, "createDate") + R"(","localKeyId":")" +
                                       text_of(first, "id") + R"(","secretAvailable":true})");

    // Clears the log so the sequence below holds only the rotation's requests.
    AwsFake::instance().reset();
    Value second = ok_of(call("rotation_create_key", Value::object({{"id", id}})));
    // The identity check and GetUser come before any key change; ListAccessKeys counts the used
    // slots before CreateAccessKey.
    EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetUser,ListAccessKeys,CreateAccessKey");
    EXPECT_TRUE(second.find("secretAvailable")->as_bool());
    EXPECT_NE(text_of(second, "accessKeyId"), text_of(first, "accessKeyId"));
    auto rotated = rows(
        "SELECT target, details, success FROM audit_events WHERE action = 'access_key.rotated'");
    ASSERT_EQ(rotated.size(), 1u);
    // Exactly one audit event, targeting the new access key id, with success stored as "1".
    EXPECT_EQ(rotated[0], (std::vector<std::string>{text_of(second, "accessKeyId"),
                                                    R"({"step":"replacement_created"})", "1"}));
    const std::string due = text_of(credential(id), "rotationDueAt");
    // The due date is stored with a "+00:00" offset, not the Z form used for key stamps. The 120 s
    // tolerance covers the time between the call and the check.
    EXPECT_TRUE(due.ends_with("+00:00")) << due;
    EXPECT_NEAR(seconds_until(due), 90 * kDay, 120);

    // Two keys: no slot, and the rule refuses before any key is made.
    status = ok_of(call("rotation_status", Value::object({{"id", id}})));
    // Two keys leave no slot, so the next rotation must be refused.
    EXPECT_FALSE(status.find("slotAvailable")->as_bool());
    EXPECT_EQ(status.find("awsKeys")->items().size(), 2u);
    AwsFake::instance().reset();
    Value refused = call("rotation_create_key", Value::object({{"id", id}}));
    EXPECT_EQ(json::write(*refused.find("err")),
              R"({"code":"confirmation_required","message":"Confirmation required: This IAM )"
              R"(user already has two access keys (the AWS maximum). Delete one of them )"
              R"(explicitly before creating a replacement."})");
    // No CreateAccessKey was sent, so the two-key rule is checked before anything is created in
    // IAM.
    EXPECT_EQ(logged_count("CreateAccessKey"), 0u);

    // The old key is deleted outside the program: the status marks its row deleted.
    ASSERT_TRUE(admin_iam().delete_access_key(user, text_of(first, "accessKeyId")).ok());
    // The status reconciles the rows with IAM: the row whose key is gone is marked deleted and
    // loses its secret.
    status = ok_of(call("rotation_status", Value::object({{"id", id}})));
    EXPECT_TRUE(status.find("slotAvailable")->as_bool());
    ASSERT_EQ(status.find("awsKeys")->items().size(), 1u);
    for (const auto& key : status.find("credential")->find("keys")->items())
        if (text_of(key, "id") == text_of(first, "id")) {
            EXPECT_EQ(text_of(key, "awsStatus"), "deleted");
            EXPECT_FALSE(key.find("secretAvailable")->as_bool());
        }

    // A second rotation keeps the 90 days (measured from the second key, not from the
    // credential's creation 80 days ago).
    ok_of(call("rotation_create_key", Value::object({{"id", id}})));
    EXPECT_NEAR(seconds_until(text_of(credential(id), "rotationDueAt")), 90 * kDay, 120);
}

// Each case installs a fake behaviour, runs key_test and checks the outcome, the attempt count,
// the message, the reported ARN and a lower bound on wall time.
TEST_F(KeyCommands, KeyTestSignsWithTheStoredKeyAndRetriesOnlyWhileIamPropagates) {
    connect_provisioner("keytest-driver");
    Value c = ok_of(provision(provision_request("Tested")));
    const std::string key_row = text_of(only_key(c), "id");
    const std::string access_key = text_of(only_key(c), "accessKeyId");
    // min_seconds is the least total wait: two retried refusals mean waits of 2 s and 4 s, so at
    // least 6 s.
    struct Case {
        std::string name;
        Value control;
        bool ok;
        std::uint64_t attempts;
        std::string message;
        std::string arn;
        int min_seconds;
    };
    // InvalidClientTokenId is treated as propagation and retried until the third attempt passes.
    // SignatureDoesNotMatch ends after one attempt with no wait. An identity for another user is
    // reported with that user's ARN and is not retried.
    const Case cases[] = {
        {"two refusals, then accepted",
         Value::object({{"faults", Value::array({error_fault("GetCallerIdentity",
                                                             "InvalidClientTokenId", 2, 403)})}}),
         true, 3, "The key authenticates as the expected IAM user.", text_of(c, "userArn"), 6},
        {"a refusal that is not propagation",
         Value::object({{"faults", Value::array({error_fault("GetCallerIdentity",
                                                             "SignatureDoesNotMatch", 1, 403)})}}),
         false, 1,
         "AWS denied the request (SignatureDoesNotMatch): Verifying identity with STS: injected "
         "fault",
         "<null>", 0},
        {"another user",
         Value::object({{"identity", Value::object({{"arn", "arn:aws:iam::123456789012:user/other"},
                                                    {"userId", "AIDAOTHER"},
                                                    {"account", "123456789012"}})}}),
         false, 1,
         "The key authenticates as arn:aws:iam::123456789012:user/other which does not match "
         "the expected user.",
         "arn:aws:iam::123456789012:user/other", 0},
    };
    for (const auto& c2 : cases) {
        SCOPED_TRACE(c2.name);
        // Clearing the log and then installing the control makes the attempt counts below apply to
        // this case alone.
        AwsFake::instance().reset();
        AwsFake::instance().control(c2.control);
        const auto start = Clock::now();
        // A failed key test is still a successful command; its failure is carried in the result's
        // "ok".
        Value result = ok_of(call("key_test", key_args(key_row)));
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(result.find("ok")->as_bool(), c2.ok);
        EXPECT_EQ(result.find("attempts")->as_uint(), c2.attempts);
        EXPECT_EQ(text_of(result, "message"), c2.message);
        EXPECT_EQ(text_of(result, "arn"), c2.arn);
        EXPECT_GE(elapsed, std::chrono::seconds(c2.min_seconds));
        std::string members;
        for (const auto& [key, value] : result.members()) members += key + ",";
        EXPECT_EQ(members, "ok,arn,attempts,message,");
        // Every attempt is signed with the credential's own key, not the account's.
        const auto sent = logged("GetCallerIdentity");
        // The number of GetCallerIdentity requests sent must equal the attempts the result
        // reports.
        EXPECT_EQ(sent.size(), c2.attempts);
        for (const auto& entry : sent) EXPECT_EQ(signing_key_of(entry), access_key);
    }

    EXPECT_EQ(json::write(*call("key_test", key_args("nope")).find("err")),
              R"({"code":"not_found","message":"Access key not found"})");
    // Secret rows refer to the key row id through ref_id. Once that row is removed, key_test
    // reports not_found before it signs anything.
    rows("DELETE FROM secrets WHERE ref_id = '" + key_row + "'");
    Value without = call("key_test", key_args(key_row));
    EXPECT_EQ(code_of(without), "not_found");
    EXPECT_TRUE(text_of(*without.find("err"), "message").starts_with("No secret is stored"));
}

// Many key tests waiting between attempts at once, more than the pool has workers: other
// commands are still answered at once, because the waits are timers, not sleeping threads.
TEST_F(KeyCommands, KeyTestWaitsHoldNoWorkerAndEndWithThePropagationHint) {
    connect_provisioner("keytest-waits");
    Value c = ok_of(provision(provision_request("Waiting")));
    const std::string key_row = text_of(only_key(c), "id");
    // Meant to exceed the worker count. hardware_concurrency may report 0, hence the floor of 4;
    // with 8 threads this gives 2 * 8 + 2 = 18 tests.
    const std::size_t tests = 2 * std::max(4u, std::thread::hardware_concurrency()) + 2;
    AwsFake::instance().reset();
    // The budget of 5 * tests refusals makes every attempt of every test fail, since each test
    // stops after 5 attempts.
    fault(Value::array({error_fault("GetCallerIdentity", "UnrecognizedClientException",
                                    static_cast<int>(5 * tests), 403)}));
    const auto start = Clock::now();
    std::vector<std::int64_t> pending;
    // send returns request ids without waiting for the answers.
    for (std::size_t i = 0; i < tests; ++i) pending.push_back(send("key_test", key_args(key_row)));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // The loop waits up to 10 s for two attempts per test in total. After that the tests sit in
    // waits of several seconds.
    while (logged_count("GetCallerIdentity") < 2 * tests && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(logged_count("GetCallerIdentity"), 2 * tests);

    // Every key test is now between attempts; a spawned command is still answered before any
    // of them. Sleeping workers would have made it wait for their tests to end.
    Value preview = ok_of(call(
        "policy_change_preview",
        Value::object({{"id", text_of(c, "id")},
                       {"config", Value::object({{"buckets", Value::array({Value::object(
                                                                 {{"name", "reports-bucket"}})})},
                                                 {"actions", Value::array({"s3:GetObject"})}})},
                       {"checkRemote", false}})));
    // The preview was answered while no key test was, so it did not queue behind their waits.
    for (auto id : pending) EXPECT_FALSE(driver->answered(id));
    EXPECT_FALSE(preview.find("drift")->as_bool());

    for (auto id : pending) {
        Value result = ok_of(answer(id));
        EXPECT_FALSE(result.find("ok")->as_bool());
        EXPECT_TRUE(result.find("arn")->is_null());
        EXPECT_EQ(result.find("attempts")->as_uint(), 5u);
        // The propagation hint is added only after the retries run out on a refusal that counts as
        // propagation.
        EXPECT_EQ(text_of(result, "message"),
                  "AWS denied the request (UnrecognizedClientException): Verifying identity with "
                  "STS: injected fault (IAM changes can take several seconds to propagate; try "
                  "again shortly.)");
    }
    // 2 + 4 + 6 + 8 + 10 seconds of waiting.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(30));
    // Exactly the fault budget was used, so no test made a sixth attempt.
    EXPECT_EQ(logged_count("GetCallerIdentity"), 5 * tests);
}

TEST_F(KeyCommands, ActivationAndDeletionChangeIamFirstThenTheRow) {
    connect_provisioner("key-activation");
    Value c = ok_of(provision(provision_request("Switched")));
    const std::string user = text_of(c, "userName");
    const std::string key_row = text_of(only_key(c), "id");
    const std::string access_key = text_of(only_key(c), "accessKeyId");
    // The lambda addresses the key by its local row id, like every key command.
    auto set_active = [&](bool active) {
        return call("key_set_active", Value::object({{"keyId", key_row}, {"active", active}}));
    };

    // Deactivation changes both IAM (checked directly in moto) and the row, and it stamps
    // deactivatedAt.
    Value off = ok_of(set_active(false));
    EXPECT_EQ(text_of(off, "awsStatus"), "inactive");
    EXPECT_NE(text_of(off, "deactivatedAt"), "<null>");
    EXPECT_EQ(moto_key(user, access_key)->status, store::AwsKeyStatus::Inactive);
    // Waits over a second so the repeated deactivation gets a later stamp; the string comparison
    // works because both stamps share one fixed format.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Value off_again = ok_of(set_active(false));
    EXPECT_GT(text_of(off_again, "deactivatedAt"), text_of(off, "deactivatedAt"));
    // Reactivation clears deactivatedAt.
    Value on = ok_of(set_active(true));
    EXPECT_EQ(text_of(on, "awsStatus"), "active");
    EXPECT_EQ(text_of(on, "deactivatedAt"), "<null>");
    EXPECT_EQ(moto_key(user, access_key)->status, store::AwsKeyStatus::Active);

    // IAM refuses the update, so the command fails with code "aws" and the row stays active: IAM
    // is changed first, then the row.
    fault(Value::array({error_fault("UpdateAccessKey", "LimitExceeded")}));
    Value refused = set_active(false);
    EXPECT_EQ(code_of(refused), "aws");
    EXPECT_EQ(text_of(credential(text_of(c, "id")).find("keys")->items()[0], "awsStatus"),
              "active");
    // The refused deactivation is still audited, as the last entry, marked with '!' in this trail.
    EXPECT_EQ(joined(audit_trail()),
              "iam_user.created,iam_policy.created,iam_policy.attached,access_key.created,"
              "access_key.deactivated,access_key.deactivated,access_key.activated,"
              "access_key.deactivated!");
    auto targets =
        rows("SELECT DISTINCT target FROM audit_events WHERE action LIKE 'access_key.%activated'");
    EXPECT_EQ(targets, (std::vector<std::vector<std::string>>{{access_key}}));

    // Deleted once in IAM and locally; a second deletion finds IAM's "no such key" and agrees.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Value deleted = ok_of(call("key_delete", key_args(key_row)));
        EXPECT_EQ(text_of(deleted, "awsStatus"), "deleted");
        EXPECT_NE(text_of(deleted, "deletedAt"), "<null>");
        EXPECT_FALSE(deleted.find("secretAvailable")->as_bool());
        EXPECT_FALSE(moto_key(user, access_key));
        EXPECT_TRUE(rows("SELECT id FROM secrets WHERE ref_id = '" + key_row + "'").empty());
        EXPECT_EQ(audit_trail().back(), "access_key.deleted");
    }
    EXPECT_EQ(json::write(*call("key_delete", key_args("nope")).find("err")),
              R"({"code":"not_found","message":"Access key not found"})");
}

// A key whose secret could not be sealed leaves the credential in secret_lost; deleting that key
// must reopen provisioning so resume can make a new one.
TEST_F(KeyCommands, DeletingTheKeyWhoseSecretWasLostReopensProvisioning) {
    connect_provisioner("key-secret-lost");
    // Delays CreateAccessKey by one second so the vault can be locked while the request is in
    // flight.
    fault(Value::array(
        {Value::object({{"op", "CreateAccessKey"}, {"kind", "timeout"}, {"delay", 1.0}})}));
    const auto pending =
        send("credential_provision", Value::object({{"request", provision_request("Relost")}}));
    wait_for_request("CreateAccessKey");
    // With the vault locked the new secret cannot be sealed, so provisioning answers "internal"
    // and records secret_lost.
    ok_of(call("vault_lock"));
    EXPECT_EQ(code_of(answer(pending)), "internal");
    ok_of(call("vault_unlock", Value::object({{"password", kPassword}})));
    Value lost = newest_credential();
    ASSERT_EQ(text_of(lost, "provisionState"), "secret_lost");

    ok_of(call("key_delete", key_args(text_of(only_key(lost), "id"))));
    Value reopened = credential(text_of(lost, "id"));
    // Deleting the key moves the state back to policy_attached and clears the recorded error.
    EXPECT_EQ(text_of(reopened, "provisionState"), "policy_attached");
    EXPECT_EQ(text_of(reopened, "provisionError"), "<null>");
    Value resumed = ok_of(resume(text_of(lost, "id")));
    EXPECT_EQ(text_of(resumed, "provisionState"), "complete");
    // Two rows: the deleted key, still listed with its status, and the one resume made.
    EXPECT_EQ(resumed.find("keys")->items().size(), 2u);
}

// Once the marker in IAM differs from the local one, each key-changing command stops after the
// ownership check.
TEST_F(KeyCommands, AUserNoLongerTaggedAsOursIsNotTouched) {
    connect_provisioner("key-ownership");
    Value c = ok_of(provision(provision_request("Claimed")));
    retag_marker(text_of(c, "userName"));
    const std::string key_row = text_of(only_key(c), "id");
    struct Case {
        std::string cmd;
        Value args;
        std::string op;
    };
    // Each case pairs a command with the IAM operation it must never send when ownership fails.
    const Case cases[] = {
        {"key_set_active", Value::object({{"keyId", key_row}, {"active", false}}),
         "UpdateAccessKey"},
        {"key_delete", key_args(key_row), "DeleteAccessKey"},
        {"rotation_create_key", Value::object({{"id", text_of(c, "id")}}), "CreateAccessKey"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cmd);
        AwsFake::instance().reset();
        Value refused = call(k.cmd, k.args);
        EXPECT_EQ(text_of(*refused.find("err"), "message"),
                  "Resource ownership check failed: IAM user 'arn:aws:iam::123456789012:user/"
                  "orvane/" +
                      text_of(c, "userName") +
                      "' ownership marker does not match the local record.");
        EXPECT_EQ(logged_count(k.op), 0u);
        // Only the identity check and GetUser run; the marker is compared from GetUser's answer
        // before any change.
        EXPECT_EQ(joined(logged_ops()), "GetCallerIdentity,GetUser");
    }
    // The refused deactivation left the local row unchanged.
    EXPECT_EQ(text_of(only_key(credential(text_of(c, "id"))), "awsStatus"), "active");
}

}  // namespace
}  // namespace orvane::accounts_test
