// policy_update and policy_adopt_remote through the command driver against moto: drift found
// on a version changed directly in moto, widening confirmation, the path that sends nothing,
// version pruning at IAM's limit, a refused CreatePolicyVersion, adoption of the live document,
// and an edit that waits for an update of the same credential instead of undoing it.

#include <gtest/gtest.h>

#include "credentials/policy_hash.hpp"
#include "credentials_test_bed.hpp"

namespace orvane::credentials_test {
namespace {

std::string percent_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

class PolicyBaseline : public CredentialsBed {
  protected:
    void SetUp() override {
        CredentialsBed::SetUp();
        if (HasFatalFailure())
            return;
        s = credential("policy");
        make_iam_side(s, 1);
    }

    Value update(const store::PolicyConfig& config, bool acknowledge, bool overwrite) {
        return call("policy_update", Value::object({{"id", s.record.id},
                                                    {"config", json::to_json(config)},
                                                    {"acknowledgeWidening", acknowledge},
                                                    {"overwriteDrift", overwrite}}));
    }
    store::PolicyConfig stored_config() { return s.record.policy_config; }
    std::string live_document() {
        aws::iam::IamClient admin(admin_config());
        auto policy = admin.get_policy(*s.record.policy_arn);
        EXPECT_TRUE(policy.ok() && *policy);
        auto version =
            admin.get_policy_version(*s.record.policy_arn, *(*policy)->default_version_id);
        EXPECT_TRUE(version.ok() && *version);
        return iam::decode_policy_document(*(*version)->document);
    }
    void add_version(const std::string& document) {
        aws::iam::IamClient admin(admin_config());
        ASSERT_TRUE(admin.create_policy_version(*s.record.policy_arn, document, true).ok());
    }

    Seeded s;
};

TEST_F(PolicyBaseline, DriftIsRefusedBeforeTheRequestIsCheckedAndCanBeOverwritten) {
    seed(s);
    add_version(R"({"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:*",)"
                R"("Resource":"*"}]})");
    store::PolicyConfig invalid = stored_config();
    invalid.buckets[0].name = "Not_A_Bucket";
    Value drifted = update(invalid, true, false);
    EXPECT_EQ(code_of(drifted), "drift");
    EXPECT_EQ(message_of(drifted),
              "Reconciliation required: The policy in AWS differs from the last version written by "
              "this app. Review the external change and choose to overwrite it or adopt it.");
    EXPECT_EQ(text_of(ok_of(get(s.record.id)), "policyState"), "drift");
    EXPECT_EQ(logged_count("CreatePolicyVersion"), 0u);

    store::PolicyConfig narrower = stored_config();
    narrower.actions = {"s3:GetObject"};
    AwsFake::instance().reset();
    Value answer = ok_of(update(narrower, false, true));
    EXPECT_EQ(text_of(answer, "policyState"), "in_sync");
    EXPECT_EQ(text_of(answer, "policyDocument"), live_document());
    EXPECT_EQ(json::write(*answer.find("policyConfig")), json::write(json::to_json(narrower)));
    EXPECT_EQ(iam_ops(), (std::vector<std::string>{"GetPolicy", "GetPolicyVersion",
                                                   "ListPolicyVersions", "CreatePolicyVersion"}));
    auto events = audit("iam_policy.updated");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text_of(events[0], "target"), *s.record.policy_arn);
    EXPECT_EQ(*events[0].find("success"), Value(true));
    EXPECT_EQ(
        json::write(*events[0].find("details")),
        R"({"version":"v3","before":)" + json::write(json::to_json(stored_config())) +
            R"(,"after":)" + json::write(json::to_json(narrower)) +
            R"(,"widened":false,"widening":[],"narrowing":["Removes action s3:ListBucket"]})");
}

TEST_F(PolicyBaseline, WideningNeedsConfirmationAndTheSameDocumentSendsNothing) {
    seed(s);
    store::PolicyConfig wider = stored_config();
    wider.actions.push_back("s3:PutObject");
    wider.require_tls = false;
    Value refused = update(wider, false, false);
    EXPECT_EQ(code_of(refused), "confirmation_required");
    EXPECT_EQ(message_of(refused),
              "Confirmation required: This change expands access: Adds action s3:PutObject; "
              "Removes TLS requirement. Confirm the expansion to continue.");
    EXPECT_EQ(logged_count("CreatePolicyVersion"), 0u);

    // Only the template differs: the document is the same, so nothing is sent or saved.
    const Value before = ok_of(get(s.record.id));
    store::PolicyConfig relabelled = stored_config();
    relabelled.template_ = store::PolicyTemplate::Custom;
    AwsFake::instance().reset();
    Value same = ok_of(update(relabelled, false, false));
    EXPECT_EQ(json::write(same), json::write(before));
    EXPECT_EQ(iam_ops(), (std::vector<std::string>{"GetPolicy", "GetPolicyVersion"}));
    EXPECT_TRUE(audit("iam_policy.updated").empty());

    Value widened = ok_of(update(wider, true, false));
    EXPECT_EQ(*widened.find("policyConfig")->find("requireTls"), Value(false));
    auto events = audit("iam_policy.updated");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].find("details")->find("widened"), Value(true));
}

TEST_F(PolicyBaseline, PrunesTheLowestNumberedVersionOnlyAtFive) {
    for (int i = 0; i < 3; ++i) add_version(s.record.policy_document);  // v2..v4, v4 default
    seed(s);
    store::PolicyConfig narrower = stored_config();
    narrower.actions = {"s3:GetObject"};
    Value first = update(narrower, false, false);  // four versions: nothing deleted
    EXPECT_EQ(code_of(first), "<ok>") << json::write(first);
    EXPECT_EQ(logged_count("DeletePolicyVersion"), 0u);

    AwsFake::instance().reset();
    store::PolicyConfig narrowest = narrower;
    narrowest.require_tls = true;
    narrowest.deny_guardrails = true;
    EXPECT_EQ(code_of(update(narrowest, false, false)), "<ok>");
    EXPECT_EQ(iam_ops(),
              (std::vector<std::string>{"GetPolicy", "GetPolicyVersion", "ListPolicyVersions",
                                        "DeletePolicyVersion", "CreatePolicyVersion"}));
    const auto deleted = logged("DeletePolicyVersion");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_TRUE(deleted[0].find("body")->as_string().ends_with("&VersionId=v1"))
        << deleted[0].find("body")->as_string();
}

TEST_F(PolicyBaseline, RefusedVersionIsAuditedAndLeavesTheBaseline) {
    seed(s);
    AwsFake::instance().control(Value::object(
        {{"faults", Value::array({Value::object({{"op", "CreatePolicyVersion"},
                                                 {"kind", "error"},
                                                 {"status", 409},
                                                 {"code", "LimitExceeded"},
                                                 {"message", "too many versions"}})})}}));
    store::PolicyConfig narrower = stored_config();
    narrower.actions = {"s3:GetObject"};
    const Value before = ok_of(get(s.record.id));
    Value failed = update(narrower, false, false);
    EXPECT_EQ(code_of(failed), "aws");
    auto events = audit("iam_policy.updated");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(*events[0].find("success"), Value(false));
    EXPECT_EQ(text_of(events[0], "error"), message_of(failed));
    EXPECT_TRUE(events[0].find("details")->is_null());
    EXPECT_EQ(json::write(ok_of(get(s.record.id))), json::write(before));
}

TEST_F(PolicyBaseline, AdoptionStoresTheLiveDocumentCompactInItsMemberOrder) {
    Seeded bare = credential("bare");
    bare.record.policy_arn.reset();
    seed({&s, &bare});
    const std::string laid_out =
        "{\n  \"Version\": \"2012-10-17\",\n  \"Statement\": [\n    {\"Sid\": \"Z\", \"Effect\": "
        "\"Allow\",\n     \"Resource\": \"*\", \"Action\": \"s3:ListAllMyBuckets\"}\n  ]\n}\n";
    const std::string compact =
        R"({"Version":"2012-10-17","Statement":[{"Sid":"Z","Effect":"Allow","Resource":"*",)"
        R"("Action":"s3:ListAllMyBuckets"}]})";
    AwsFake::instance().control(Value::object(
        {{"answers",
          Value::object(
              {{"GetPolicyVersion",
                R"(<GetPolicyVersionResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">)"
                R"(<GetPolicyVersionResult><PolicyVersion><Document>)" +
                    percent_encode(laid_out) +
                    R"(</Document><VersionId>v1</VersionId><IsDefaultVersion>true)"
                    R"(</IsDefaultVersion></PolicyVersion></GetPolicyVersionResult>)"
                    R"(<ResponseMetadata><RequestId>x</RequestId></ResponseMetadata>)"
                    R"(</GetPolicyVersionResponse>)"}})}}));

    Value adopted = ok_of(call("policy_adopt_remote", Value::object({{"id", s.record.id}})));
    EXPECT_EQ(text_of(adopted, "policyDocument"), compact);
    EXPECT_EQ(text_of(adopted, "policyHash"), credentials::policy_hash(compact).value());
    EXPECT_EQ(text_of(adopted, "policyState"), "in_sync");
    EXPECT_EQ(json::write(*adopted.find("policyConfig")),
              json::write(json::to_json(stored_config())));
    EXPECT_EQ(iam_ops(), (std::vector<std::string>{"GetPolicy", "GetPolicyVersion"}));
    auto events = audit("iam_policy.adopted_external");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(json::write(*events[0].find("details")),
              R"({"note":"Local baseline replaced with the document found in AWS; structured )"
              R"(permission summary may no longer match."})");

    AwsFake::instance().reset();
    for (const char* command : {"policy_adopt_remote", "policy_update"}) {
        Value answer = call(command, Value::object({{"id", bare.record.id},
                                                    {"config", json::to_json(stored_config())},
                                                    {"acknowledgeWidening", false},
                                                    {"overwriteDrift", false}}));
        EXPECT_EQ(message_of(answer), "This credential has no managed policy.") << command;
    }
    EXPECT_TRUE(iam_ops().empty());

    aws::iam::IamClient admin(admin_config());
    ASSERT_TRUE(admin.detach_user_policy(s.record.user_name, *s.record.policy_arn).ok());
    ASSERT_TRUE(admin.delete_policy(*s.record.policy_arn).ok());
    Value gone = call("policy_adopt_remote", Value::object({{"id", s.record.id}}));
    EXPECT_EQ(code_of(gone), "not_found");
    EXPECT_EQ(message_of(gone),
              "IAM policy '" + *s.record.policy_arn + "' no longer exists in AWS.");
}

// Without the per-credential lock the edit would land while the update waits on IAM, and the
// update's save would then write the old metadata back.
TEST_F(PolicyBaseline, AnEditWaitsForAnUpdateOfTheSameCredentialAndBothSurvive) {
    seed(s);
    AwsFake::instance().control(Value::object(
        {{"faults", Value::array({Value::object(
                        {{"op", "CreatePolicyVersion"}, {"kind", "timeout"}, {"delay", 2}})})}}));
    store::PolicyConfig narrower = stored_config();
    narrower.actions = {"s3:GetObject"};
    const std::int64_t update_id = driver->next_id();
    driver->send_line(
        json::write(Value::object({{"id", update_id},
                                   {"cmd", "policy_update"},
                                   {"args", Value::object({{"id", s.record.id},
                                                           {"config", json::to_json(narrower)},
                                                           {"acknowledgeWidening", false},
                                                           {"overwriteDrift", false}})}})));
    // Give the update time to take the lock and reach IAM.
    for (int i = 0; i < 100 && logged_count("CreatePolicyVersion") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(logged_count("CreatePolicyVersion"), 1u);

    Value edited = call(
        "credential_update_metadata",
        Value::object(
            {{"id", s.record.id},
             {"metadata", Value::object({{"name", "renamed"}, {"environment", "production"}})}}));
    EXPECT_EQ(code_of(edited), "<ok>");
    EXPECT_EQ(code_of(driver->wait_answer(update_id)), "<ok>");

    Value stored = ok_of(get(s.record.id));
    EXPECT_EQ(text_of(*stored.find("metadata"), "name"), "renamed");
    EXPECT_EQ(text_of(*stored.find("metadata"), "environment"), "production");
    EXPECT_EQ(json::write(*stored.find("policyConfig")), json::write(json::to_json(narrower)));
    // The edit was answered after the update, with the update's baseline already in it.
    EXPECT_EQ(text_of(ok_of(edited), "policyDocument"), text_of(stored, "policyDocument"));
}

}  // namespace
}  // namespace orvane::credentials_test
