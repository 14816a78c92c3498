// credential_lint through the command driver against moto (buckets, objects, a bucket policy,
// the credential's own IAM user and key) and the fake (the simulator, faults, the request log).

#include <gtest/gtest.h>

#include "insights_test_bed.hpp"

namespace orvane::insights_test {
namespace {

class CredentialLint : public InsightsBed {
  protected:
    Value lint(const std::string& id) {
        return call("credential_lint", Value::object({{"id", id}}));
    }

    // Each check as "kind | name | outcome | detail".
    static std::vector<std::string> checks_of(const Value& report) {
        std::vector<std::string> rows;
        for (const auto& check : report.find("checks")->items())
            rows.push_back(text_of(check, "kind") + " | " + text_of(check, "name") + " | " +
                           text_of(check, "outcome") + " | " + text_of(check, "detail"));
        return rows;
    }
    static std::size_t log_size_without_identity() { return logged_requests().size(); }
    static std::vector<std::string> notes_of(const Value& report) {
        std::vector<std::string> out;
        for (const auto& note : report.find("notes")->items()) out.push_back(note.as_string());
        return out;
    }
};

const std::string kFirstNote =
    "Simulated checks use iam:SimulatePrincipalPolicy for the IAM user, including SCPs, "
    "permission boundaries and the bucket policy when it could be read. Live checks sign "
    "read-only requests with the stored key; nothing is written or deleted.";
const std::string kNoKeyNote =
    "No active key with a locally stored secret, so live checks were skipped.";

TEST_F(CredentialLint, SimulatesThenReadsLiveWithTheCredentialsOwnKey) {
    // The generator sorts buckets and actions by name; these names keep media first.
    const std::string media = unique_name("lint1-media");
    const std::string empty = unique_name("lint2-empty");
    s3_put(media, "/", "", "");
    s3_put(media, "/reports-2024.csv", "", "a,b\n");
    const std::string bucket_policy =
        R"({"Version":"2012-10-17","Statement":[{"Effect":"Deny","Principal":"*",)"
        R"("Action":"s3:DeleteObject","Resource":"arn:aws:s3:::)" +
        media + R"(/*"}]})";
    s3_put(media, "/", "policy", bucket_policy);
    s3_put(empty, "/", "", "");

    store::PolicyConfig config;
    config.template_ = store::PolicyTemplate::Custom;
    // moto checks the signature of a listing whose prefix holds "/" against another encoding of
    // it, so these prefixes have none.
    config.buckets = {{media, {"reports", "tmp"}}, {empty, {}}};
    config.actions = {"s3:PutObject", "s3:GetObject", "s3:ListBucket", "s3:GetBucketLocation"};
    config.require_tls = true;
    config.source_ips = {"203.0.113.0/24", "198.51.100.7"};
    Seeded s = credential_for("lint", config);
    credentials_test::make_iam_side(s);
    // A newer active key without a stored secret is passed over.
    credentials_test::add_local_key(s, store::AwsKeyStatus::Active, false,
                                    credentials_test::ago(std::chrono::minutes(5)));
    const std::string key_id = s.keys.front().row.access_key_id;
    seed_with_buckets({&s}, {{media, "eu-central-1"}});

    AwsFake::instance().reset();
    AwsFake::instance().control(Value::object(
        {{"resource_decisions",
          Value::object(
              {{"arn:aws:s3:::" + media, Value::object({{"s3:ListBucket", "allowed"},
                                                        {"s3:GetBucketLocation", "explicitDeny"}})},
               {"arn:aws:s3:::" + media + "/reports*",
                Value::object({{"s3:GetObject", "allowed"}})}})},
         {"org_denied", Value::array({"s3:PutObject"})},
         {"s3_objects",
          Value::object({{media + "/reports-2024.csv", Value::object({{"size", 4}})}})}}));

    Value report = ok_of(lint(s.record.id));
    ASSERT_TRUE(report.is_object()) << json::write(report);

    // The requests in order: per scope the policy read and its simulations (as the account),
    // then the live reads (as the credential's own key, in the bucket's cached region).
    const auto requests = logged_requests();
    std::vector<std::string> sent;
    for (const auto& r : requests)
        sent.push_back(r.op + " " +
                       (r.key_id == admin_user.key_id ? "account"
                        : r.key_id == key_id          ? "key"
                                                      : r.key_id) +
                       " " + r.region);
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "GetBucketPolicy account us-east-1",
                        "SimulatePrincipalPolicy account us-east-1",
                        "SimulatePrincipalPolicy account us-east-1",
                        "SimulatePrincipalPolicy account us-east-1",
                        "SimulatePrincipalPolicy account us-east-1",
                        "GetBucketPolicy account us-east-1",
                        "SimulatePrincipalPolicy account us-east-1",
                        "SimulatePrincipalPolicy account us-east-1",
                        "ListObjectsV2 key eu-central-1",
                        "GetBucketLocation key eu-central-1",
                        "HeadObject key eu-central-1",
                        "ListObjectsV2 key us-east-1",
                        "GetBucketLocation key us-east-1",
                    }));
    ASSERT_EQ(requests.size(), 13u);

    // The simulation requests: the bucket policy with its owner only where one was read, and
    // the context entries in their order.
    auto form = [](const std::string& body) {
        std::vector<std::string> pairs;
        for (std::size_t start = 0;;) {
            const std::size_t amp = body.find('&', start);
            pairs.push_back(body.substr(start, amp - start));
            if (amp == std::string::npos)
                return pairs;
            start = amp + 1;
        }
    };
    auto has = [](const std::vector<std::string>& pairs, const std::string& pair) {
        return std::find(pairs.begin(), pairs.end(), pair) != pairs.end();
    };
    const auto first = form(requests[1].body);
    for (const std::string& pair : std::vector<std::string>{
             "ActionNames.member.1=s3%3AGetBucketLocation",
             "ActionNames.member.2=s3%3AListBucket",
             "ResourceArns.member.1=arn%3Aaws%3As3%3A%3A%3A" + media,
             "ResourceOwner=arn%3Aaws%3Aiam%3A%3A123456789012%3Aroot",
             "ContextEntries.member.1.ContextKeyName=s3%3Aprefix",
             "ContextEntries.member.1.ContextKeyValues.member.1=reportsprobe",
             "ContextEntries.member.1.ContextKeyType=string",
             "ContextEntries.member.2.ContextKeyName=aws%3ASecureTransport",
             "ContextEntries.member.2.ContextKeyValues.member.1=true",
             "ContextEntries.member.2.ContextKeyType=boolean",
             "ContextEntries.member.3.ContextKeyName=aws%3ASourceIp",
             "ContextEntries.member.3.ContextKeyValues.member.1=203.0.113.0",
             "ContextEntries.member.3.ContextKeyType=ip",
         })
        EXPECT_TRUE(has(first, pair)) << pair << " in " << requests[1].body;
    EXPECT_NE(requests[1].body.find("ResourcePolicy="), std::string::npos);
    EXPECT_EQ(requests[6].body.find("ResourcePolicy="), std::string::npos) << requests[6].body;
    EXPECT_EQ(requests[6].body.find("ResourceOwner="), std::string::npos);
    EXPECT_TRUE(has(form(requests[6].body),
                    "ContextEntries.member.1.ContextKeyName=aws%3ASecureTransport"));
    EXPECT_TRUE(has(form(requests[7].body),
                    "ResourceArns.member.1=arn%3Aaws%3As3%3A%3A%3A" + empty + "%2F%2A"))
        << requests[7].body;

    const std::string m = "arn:aws:s3:::" + media;
    const std::string e = "arn:aws:s3:::" + empty;
    const std::string none =
        "Denied: no statement allows it (check the policy document and any bucket policy)";
    const std::string scp = "Denied: denied by a Service Control Policy";
    const std::string deny = "Denied: an explicit Deny statement matched";
    const std::string allowed = "Allowed by the IAM simulator.";
    const std::string not_written =
        "Not exercised live to avoid writing to your bucket; see the simulated result.";
    EXPECT_EQ(
        checks_of(report),
        (std::vector<std::string>{
            "simulated | s3:GetBucketLocation on " + m + " | fail | " + deny,
            "simulated | s3:ListBucket on " + m + " | pass | " + allowed,
            "simulated | s3:GetObject on " + m + "/reports* | pass | " + allowed,
            "simulated | s3:PutObject on " + m + "/reports* | fail | " + scp,
            "simulated | s3:GetBucketLocation on " + m + " | fail | " + deny,
            "simulated | s3:ListBucket on " + m + " | pass | " + allowed,
            "simulated | s3:GetObject on " + m + "/tmp* | fail | " + none,
            "simulated | s3:PutObject on " + m + "/tmp* | fail | " + scp,
            "simulated | s3:GetBucketLocation on " + e + " | fail | " + none,
            "simulated | s3:ListBucket on " + e + " | fail | " + none,
            "simulated | s3:GetObject on " + e + "/* | fail | " + none,
            "simulated | s3:PutObject on " + e + "/* | fail | " + scp,
            "live | List " + media + "/reports | pass | ListObjectsV2 with the key succeeded.",
            "live | GetBucketLocation " + media + " | pass | Succeeded with the key.",
            "live | Read metadata of an existing object in " + media +
                " | pass | HeadObject with the key succeeded (object metadata only; no "
                "content was downloaded).",
            "live | s3:PutObject in " + media + " | skipped | " + not_written,
            "live | List " + empty + " | pass | ListObjectsV2 with the key succeeded.",
            "live | GetBucketLocation " + empty + " | pass | Succeeded with the key.",
            "live | Read an object in " + empty +
                " | skipped | No object exists under the scope yet, so nothing could be "
                "read.",
            "live | s3:PutObject in " + empty + " | skipped | " + not_written,
        }));
    EXPECT_EQ(text_of(report, "credentialId"), s.record.id);
    EXPECT_EQ(json::write(*report.find("passed")), "8");
    EXPECT_EQ(json::write(*report.find("failed")), "9");
    EXPECT_EQ(json::write(*report.find("warnings")), "0");
    EXPECT_EQ(json::write(*report.find("skipped")), "3");
    EXPECT_EQ(notes_of(report), std::vector<std::string>{kFirstNote});
    EXPECT_TRUE(text_of(report, "checkedAt").ends_with("+00:00"));

    const auto events = audit("credential.verified");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text_of(events[0], "target"), s.record.user_name);
    EXPECT_EQ(text_of(events[0], "workspaceId"), workspace_id);
    EXPECT_EQ(text_of(events[0], "awsAccountId"), "123456789012");
    EXPECT_EQ(json::write(*events[0].find("details")),
              R"({"passed":8,"failed":9,"warnings":0,"skipped":3})");
}

TEST_F(CredentialLint, NotesForAnUnreadablePolicyAMissingKeyAndAnUnknownKeyOnce) {
    const std::string bucket = unique_name("lint-notes");
    s3_put(bucket, "/", "", "");
    store::PolicyConfig config;
    config.buckets = {{bucket, {}}};
    config.actions = {"s3:GetBucketLocation", "s3:ListBucket"};

    // No key at all: simulated checks only, with the no-key note.
    Seeded keyless = credential_for("keyless", config);
    credentials_test::make_iam_side(keyless, 0);
    // Two active keys with secrets that IAM has never heard of: the older one is used.
    Seeded unknown = credential_for("unknown", config);
    credentials_test::make_iam_side(unknown, 0);
    credentials_test::add_local_key(unknown, store::AwsKeyStatus::Active, true,
                                    credentials_test::ago(std::chrono::hours(2)));
    credentials_test::add_local_key(unknown, store::AwsKeyStatus::Active, true,
                                    credentials_test::ago(std::chrono::hours(1)));
    // An inactive key is never used, even with its secret stored.
    Seeded inactive = credential_for("inactive", config);
    credentials_test::make_iam_side(inactive, 1);
    inactive.keys.front().row.aws_status = store::AwsKeyStatus::Inactive;
    seed_with_buckets({&keyless, &unknown, &inactive}, {});

    AwsFake::instance().reset();
    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "GetBucketPolicy"},
                                                               {"kind", "error"},
                                                               {"status", 403},
                                                               {"code", "AccessDenied"},
                                                               {"message", "Access Denied"}})})}}));
    Value report = ok_of(lint(keyless.record.id));
    EXPECT_EQ(notes_of(report),
              (std::vector<std::string>{
                  kFirstNote,
                  "Bucket policy of " + bucket +
                      " could not be read (AWS denied the request (AccessDenied): Reading bucket "
                      "policy: Access Denied); the simulation ran without it.",
                  kNoKeyNote}));
    EXPECT_EQ(report.find("checks")->items().size(), 2u);
    EXPECT_EQ(json::write(*report.find("skipped")), "0");

    Value inactive_report = ok_of(lint(inactive.record.id));
    EXPECT_EQ(notes_of(inactive_report), (std::vector<std::string>{kFirstNote, kNoKeyNote}));

    AwsFake::instance().reset();
    report = ok_of(lint(unknown.record.id));
    std::vector<std::string> live;
    for (const auto& r : logged_requests())
        if (r.op == "ListObjectsV2" || r.op == "GetBucketLocation")
            live.push_back(r.op + " " + r.key_id);
    const std::string older = unknown.keys[0].row.access_key_id;
    EXPECT_EQ(live,
              (std::vector<std::string>{"ListObjectsV2 " + older, "GetBucketLocation " + older}));
    const auto rows = checks_of(report);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[2].starts_with("live | List " + bucket +
                                    " | fail | InvalidAccessKeyId: AWS denied the request "
                                    "(InvalidAccessKeyId): Listing with the credential: "))
        << rows[2];
    EXPECT_TRUE(rows[3].starts_with("live | GetBucketLocation " + bucket +
                                    " | fail | InvalidAccessKeyId: "))
        << rows[3];
    // Two failures with the code, one note.
    EXPECT_EQ(notes_of(report),
              (std::vector<std::string>{
                  kFirstNote,
                  "InvalidAccessKeyId on a key created moments ago usually means IAM has not "
                  "propagated yet; try again in a minute."}));
}

TEST_F(CredentialLint, ADeniedLiveReadIsAFailedCheckAndTheRunGoesOn) {
    const std::string bucket = unique_name("lint-denied");
    s3_put(bucket, "/", "", "");
    s3_put(bucket, "/a.txt", "", "x");
    store::PolicyConfig config;
    config.buckets = {{bucket, {}}};
    config.actions = {"s3:GetBucketLocation", "s3:GetObject", "s3:ListBucket"};
    Seeded s = credential_for("denied", config);
    credentials_test::make_iam_side(s);
    seed_with_buckets({&s}, {});

    AwsFake::instance().reset();
    AwsFake::instance().control(Value::object(
        {{"default_decision", "allowed"},
         {"faults", Value::array({Value::object({{"op", "GetBucketLocation"},
                                                 {"kind", "error"},
                                                 {"status", 403},
                                                 {"code", "AccessDenied"},
                                                 {"message", "Access Denied"}})})},
         // HeadObject is answered by the fake: 403 without a body, as S3 answers HEAD.
         {"s3_objects", Value::object({{bucket + "/a.txt", Value::object({{"denied", true}})}})}}));
    Value report = ok_of(lint(s.record.id));
    const auto rows = checks_of(report);
    ASSERT_EQ(rows.size(), 6u) << json::write(report);
    EXPECT_EQ(rows[3], "live | List " + bucket + " | pass | ListObjectsV2 with the key succeeded.");
    EXPECT_EQ(rows[4], "live | GetBucketLocation " + bucket +
                           " | fail | AccessDenied: AWS denied the request (AccessDenied): "
                           "GetBucketLocation with the credential: Access Denied");
    EXPECT_EQ(rows[5], "live | Read object " + bucket +
                           "/a.txt | fail | Forbidden: AWS denied the request (Forbidden): "
                           "HeadObject with the credential: service error Forbidden (HTTP status "
                           "403)");
    EXPECT_EQ(json::write(*report.find("failed")), "2");
}

TEST_F(CredentialLint, GuardsComeFirstAndAFailedSimulationLeavesNoTrace) {
    const std::string bucket = unique_name("lint-guards");
    store::PolicyConfig config;
    config.buckets = {{bucket, {}}};
    config.actions = {"s3:ListBucket"};
    Seeded s = credential_for("guards", config);
    credentials_test::make_iam_side(s);
    Seeded orphan = credential_for("orphan", config);
    orphan.record.account_pk.clear();
    Seeded foreign = credential_for("foreign", config);
    foreign.record.aws_account_id = "210987654321";
    Seeded no_arn = credential_for("noarn", config);
    seed_with_buckets({&s, &orphan, &foreign, &no_arn}, {});

    AwsFake::instance().reset();
    EXPECT_EQ(message_of(lint("no-such-credential")), "Credential not found");
    EXPECT_EQ(code_of(lint(orphan.record.id)), "validation");
    // The plain sentence: the advice to reconnect belongs to the commands that change it.
    EXPECT_EQ(message_of(lint(orphan.record.id)),
              "This credential's AWS account was removed from the app.");
    EXPECT_EQ(log_size_without_identity(), 0u);  // nothing reached AWS
    EXPECT_EQ(message_of(lint(foreign.record.id)),
              "Resource ownership check failed: The connected identity belongs to account "
              "123456789012, but this record targets account 210987654321. Refusing to continue.");
    EXPECT_EQ(log_size_without_identity(), 0u);
    EXPECT_EQ(message_of(lint(no_arn.record.id)),
              "The IAM user ARN is not recorded; refresh the credential first.");

    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "SimulatePrincipalPolicy"},
                                                               {"kind", "error"},
                                                               {"status", 400},
                                                               {"code", "InvalidInput"},
                                                               {"message", "bad input"}})})}}));
    Value failed = lint(s.record.id);
    EXPECT_EQ(message_of(failed),
              "AWS error (InvalidInput): Simulating the credential's permissions: bad input");
    EXPECT_TRUE(audit("credential.verified").empty());

    ok_of(call("vault_lock"));
    EXPECT_EQ(message_of(lint("no-such-credential")), "Credential not found");
    EXPECT_EQ(code_of(lint(s.record.id)), "vault_locked");
}

}  // namespace
}  // namespace orvane::insights_test
