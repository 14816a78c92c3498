#include <gtest/gtest.h>

#include "store/credential_records.hpp"
#include "support/full_fixture.hpp"

namespace orvane::store {
namespace {

CredentialRecord complete_record() {
    CredentialRecord r;
    r.id = "c1";
    r.workspace_id = "w1";
    r.account_pk = "a1";
    r.aws_account_id = "123456789012";
    r.metadata.name = "logs";
    r.user_name = "orvane-logs";
    r.policy_name = "orvane-logs-policy";
    r.policy_document = "{}";
    r.policy_hash = std::string(64, 'a');
    r.provision_state = ProvisionState::Complete;
    r.remote_state = RemoteState::Present;
    r.policy_state = PolicyState::InSync;
    r.ownership_marker = "marker";
    r.created_at = "2026-01-01T00:00:00Z";
    r.updated_at = "2026-01-02T00:00:00Z";
    return r;
}

AccessKey key(AwsKeyStatus status, bool secret) {
    AccessKey k;
    k.id = "k";
    k.credential_id = "c1";
    k.access_key_id = "AKIA";
    k.aws_status = status;
    k.secret_available = secret;
    k.created_at = "2026-01-01T00:00:00Z";
    return k;
}

TEST(CredentialStatusRules, FirstMatchingRuleDecides) {
    using P = ProvisionState;
    using K = AwsKeyStatus;
    using S = CredentialStatus;
    struct Case {
        P provision;
        RemoteState remote;
        PolicyState policy;
        std::vector<std::pair<K, bool>> keys;
        S expected;
    };
    const auto present = RemoteState::Present;
    const auto in_sync = PolicyState::InSync;
    const Case cases[] = {
        {P::Deprovisioned,
         RemoteState::Missing,
         PolicyState::Drift,
         {{K::Active, true}},
         S::DeletedInAws},
        {P::Pending, present, in_sync, {{K::Active, true}}, S::LocalOnly},
        {P::Failed, present, in_sync, {{K::Active, true}}, S::SyncRequired},
        {P::SecretLost, present, in_sync, {}, S::SyncRequired},
        {P::KeyCreated, RemoteState::Missing, in_sync, {}, S::SyncRequired},
        {P::Complete,
         RemoteState::Missing,
         PolicyState::Drift,
         {{K::Active, true}},
         S::DeletedInAws},
        {P::Complete, present, PolicyState::Drift, {{K::Active, true}}, S::SyncRequired},
        {P::Complete, present, PolicyState::Missing, {}, S::SyncRequired},
        {P::Complete, present, in_sync, {}, S::LocalOnly},
        {P::Complete, present, in_sync, {{K::Deleted, true}, {K::Deleted, false}}, S::DeletedInAws},
        {P::Complete, present, in_sync, {{K::Inactive, false}, {K::Active, true}}, S::ActiveInAws},
        {P::Complete,
         present,
         in_sync,
         {{K::Inactive, false}, {K::Active, false}},
         S::MissingLocalSecret},
        {P::Complete,
         present,
         in_sync,
         {{K::Active, false}, {K::Unknown, true}},
         S::AwsStateUnknown},
        {P::Complete,
         present,
         in_sync,
         {{K::Inactive, true}, {K::Deleted, true}},
         S::InactiveInAws},
        {P::Complete,
         RemoteState::Unknown,
         PolicyState::Unknown,
         {{K::Active, true}},
         S::ActiveInAws},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        CredentialRecord r = complete_record();
        r.provision_state = c.provision;
        r.remote_state = c.remote;
        r.policy_state = c.policy;
        for (auto [status, secret] : c.keys) r.keys.push_back(key(status, secret));
        EXPECT_EQ(credential_status_word(credential_status(r)), credential_status_word(c.expected))
            << "case " << i;
    }
}

TEST(CredentialRecords, WireWritesEveryMemberInOrderWithNulls) {
    CredentialRecord r = complete_record();
    r.keys.push_back(key(AwsKeyStatus::Active, true));
    const std::string expected =
        R"({"id":"c1","workspaceId":"w1","accountPk":"a1","awsAccountId":"123456789012",)"
        R"("metadata":{"name":"logs","purpose":null,"application":null,"owner":null,)"
        R"("environment":"development","description":null},"userName":"orvane-logs",)"
        R"("userArn":null,"policyName":"orvane-logs-policy","policyArn":null,)"
        R"("permissionBoundaryArn":null,"policyConfig":)" +
        store::write_policy_config_text(store::PolicyConfig{}) +
        R"(,"policyDocument":"{}","policyHash":")" + std::string(64, 'a') +
        R"(","provisionState":"complete","provisionError":null,"remoteState":"present",)"
        R"("policyState":"in_sync","ownershipMarker":"marker","rotationDueAt":null,)"
        R"("lastVerifiedAt":null,"createdAt":"2026-01-01T00:00:00Z",)"
        R"("updatedAt":"2026-01-02T00:00:00Z","keys":[{"id":"k","credentialId":"c1",)"
        R"("accessKeyId":"AKIA","awsStatus":"active","secretAvailable":true,"external":false,)"
        R"("createdAt":"2026-01-01T00:00:00Z","lastUsedAt":null,"lastUsedService":null,)"
        R"("lastUsedRegion":null,"lastVerifiedAt":null,"deactivatedAt":null,"deletedAt":null,)"
        R"("note":null}],"status":"active_in_aws"})";
    EXPECT_EQ(json::write(json::to_json(r)), expected);
}

// The wire text of the complete record with one member replaced (or removed when empty).
std::string wire_with(const std::string& member, const std::string& value) {
    auto v = json::to_json(complete_record());
    json::Value out = json::Value::object();
    for (auto& [k, item] : v.members()) {
        if (k != member)
            out.add(k, item);
        else if (!value.empty())
            out.add(k, json::parse(value).value());
    }
    return json::write(out);
}

TEST(CredentialRecords, WireReaderCases) {
    struct Case {
        std::string text;
        std::string message;  // empty: reads
    };
    const Case cases[] = {
        {wire_with("keys", ""), ""},
        {wire_with("status", ""), ""},
        {wire_with("keys", "null"), "invalid type: null, expected a sequence"},
        {wire_with("accountPk", "null"), "invalid type: null, expected a string"},
        {wire_with("userArn", ""), ""},
        {wire_with("provisionState", R"({"complete":null})"), ""},
        {wire_with("provisionState", R"({"complete":1})"),
         "invalid type: integer `1`, expected unit variant"},
        {wire_with("provisionState", R"("Complete")"),
         "unknown variant `Complete`, expected one of `pending`, `user_created`, "
         "`policy_created`, `policy_attached`, `key_created`, `complete`, `secret_lost`, "
         "`failed`, `deprovisioned`"},
        {wire_with("status", R"("fine")"),
         "unknown variant `fine`, expected one of `active_in_aws`, `inactive_in_aws`, "
         "`deleted_in_aws`, `local_only`, `missing_local_secret`, `aws_state_unknown`, "
         "`sync_required`"},
        {wire_with("ownershipMarker", ""), "missing field `ownershipMarker`"},
        {wire_with("future", R"({"nested":{"deep":[1,2]}})"), ""},
        {wire_with("metadata", R"({"name":"n"})"), "missing field `environment`"},
        {wire_with("metadata", R"({"name":"n","environment":"prod"})"),
         "unknown variant `prod`, expected one of `development`, `staging`, `production`"},
        {"[]", "invalid length 0, expected struct CredentialWire with 24 elements"},
        {"true", "invalid type: boolean `true`, expected struct CredentialWire"},
    };
    for (const auto& c : cases) {
        CredentialRecord r;
        auto e = json::read_text(c.text, r);
        if (c.message.empty()) {
            ASSERT_FALSE(e.has_value()) << c.text << ": " << e->describe();
            EXPECT_EQ(json::write(json::to_json(r)), json::write(json::to_json(complete_record())))
                << c.text;
        } else {
            EXPECT_EQ(e ? e->message : "<read>", c.message) << c.text;
        }
    }
}

TEST(CredentialRecords, EmptyAccountPkReadsAsNoAccount) {
    CredentialRecord r;
    ASSERT_FALSE(json::read_text(wire_with("accountPk", R"("")"), r).has_value());
    EXPECT_EQ(r.account_pk, "");
    EXPECT_NE(json::write(json::to_json(r)).find(R"("accountPk":"")"), std::string::npos);
}

TEST(CredentialRecords, RecordRoundTripsThroughTheWireForm) {
    CredentialRecord r = complete_record();
    r.metadata.purpose = "p";
    r.metadata.environment = Environment::Production;
    r.user_arn = "arn:aws:iam::123456789012:user/orvane/x";
    r.rotation_due_at = "2026-03-01T00:00:00.000Z";
    r.keys.push_back(key(AwsKeyStatus::Inactive, false));
    r.keys.back().note = "external \"key\"\n";
    r.keys.push_back(key(AwsKeyStatus::Active, true));
    const json::Value list = json::to_json(std::vector<CredentialRecord>{r, complete_record()});
    std::vector<CredentialRecord> back;
    ASSERT_FALSE(json::read(json::parse(json::write(list)).value(), back).has_value());
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(json::write(json::to_json(back)), json::write(list));
    EXPECT_EQ(back[0].keys, r.keys);
    EXPECT_EQ(back[0].metadata, r.metadata);
}

// The wire form has a reader of its own beside the field table that writes it: a member
// added to the table but not to the reader would be written into a backup and dropped when
// the backup is restored. Every member set, so that no member can come back as a default.
TEST(CredentialRecords, AValueWithEveryMemberSetReadsBackWhole) {
    CredentialRecord r;
    r.id = "c1";
    r.workspace_id = "w1";
    r.account_pk = "a1";
    r.aws_account_id = "123456789012";
    r.metadata = {"logs", "ship logs", "collector", "ops", Environment::Staging, "nightly"};
    r.user_name = "orvane-logs";
    r.user_arn = "arn:aws:iam::123456789012:user/orvane/orvane-logs";
    r.policy_name = "orvane-logs-policy";
    r.policy_arn = "arn:aws:iam::123456789012:policy/orvane/orvane-logs-policy";
    r.permission_boundary_arn = "arn:aws:iam::123456789012:policy/limit";
    r.policy_config = {PolicyTemplate::ReadWrite,
                       {{"logs-bucket", {"app/", "web/"}}},
                       {"s3:GetObject", "s3:PutObject"},
                       true,
                       {"10.0.0.0/8"},
                       true};
    r.policy_document = R"({"Version":"2012-10-17"})";
    r.policy_hash = std::string(64, 'a');
    r.provision_state = ProvisionState::Complete;
    r.provision_error = "AttachUserPolicy refused once";
    r.remote_state = RemoteState::Present;
    r.policy_state = PolicyState::InSync;
    r.ownership_marker = "marker";
    r.rotation_due_at = "2026-03-01T00:00:00+00:00";
    r.last_verified_at = "2026-01-03T00:00:00+00:00";
    r.created_at = "2026-01-01T00:00:00+00:00";
    r.updated_at = "2026-01-02T00:00:00+00:00";
    AccessKey k;
    k.id = "k1";
    k.credential_id = "c1";
    k.access_key_id = "AKIAEXAMPLE";
    k.aws_status = AwsKeyStatus::Active;
    k.secret_available = true;
    k.external = true;
    k.created_at = "2026-01-01T00:00:00Z";
    k.last_used_at = "2026-01-02T10:00:00Z";
    k.last_used_service = "s3";
    k.last_used_region = "eu-west-1";
    k.last_verified_at = "2026-01-03T00:00:00+00:00";
    k.deactivated_at = "2026-01-04T00:00:00+00:00";
    k.deleted_at = "2026-01-05T00:00:00+00:00";
    k.note = "made by hand";
    r.keys = {k};

    const json::Value written = json::to_json(r);
    CredentialRecord defaults;
    defaults.keys.emplace_back();
    defaults.policy_config.buckets.emplace_back();
    EXPECT_EQ(testing::members_left_default(written, json::to_json(defaults)),
              std::vector<std::string>{})
        << "set every member of the fixture";

    CredentialRecord back;
    const auto error = json::read_text(json::write(written), back);
    ASSERT_FALSE(error.has_value()) << error->describe();
    EXPECT_EQ(back, r);
}

TEST(CredentialRecords, EnumerationFormsOfAValueWithoutPositions) {
    struct Case {
        json::Value value;
        std::string message;  // empty: reads as "failed"
    };
    const Case cases[] = {
        {json::Value("failed"), ""},
        {json::Value::object({{"failed", nullptr}}), ""},
        {json::Value(5), "invalid type: integer `5`, expected string or map"},
        {json::Value(), "invalid type: null, expected string or map"},
        {json::Value::object({{"failed", nullptr}, {"pending", nullptr}}),
         "invalid value: map, expected map with a single key"},
        {json::Value::object({}), "invalid value: map, expected map with a single key"},
        {json::Value::object({{"failed", true}}),
         "invalid type: boolean `true`, expected unit variant"},
    };
    for (const auto& c : cases) {
        ProvisionState state = ProvisionState::Pending;
        auto e = read(c.value, state);
        if (c.message.empty()) {
            EXPECT_FALSE(e.has_value()) << json::write(c.value);
            EXPECT_EQ(state, ProvisionState::Failed);
        } else {
            EXPECT_EQ(e ? e->describe() : "<read>", c.message) << json::write(c.value);
        }
    }
}

TEST(CredentialRecords, StoredWordsAreReadLeniently) {
    EXPECT_EQ(parse_provision_state("Complete"), ProvisionState::Pending);
    EXPECT_EQ(parse_provision_state("deprovisioned"), ProvisionState::Deprovisioned);
    EXPECT_EQ(parse_environment("prod"), Environment::Development);
    EXPECT_EQ(parse_environment("staging"), Environment::Staging);
    EXPECT_EQ(parse_key_status("Active"), AwsKeyStatus::Unknown);
    EXPECT_EQ(parse_remote_state("gone"), RemoteState::Unknown);
    EXPECT_EQ(parse_policy_state("drift"), PolicyState::Drift);
    EXPECT_EQ(credential_status_display_name(CredentialStatus::MissingLocalSecret),
              "MissingLocalSecret");
}

}  // namespace
}  // namespace orvane::store
