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

    PolicyConfig config;
    config.template_ = PolicyTemplate::Custom;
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

}  // namespace
}  // namespace orvane::insights_test
