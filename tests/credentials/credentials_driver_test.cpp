// The credential read and local commands through the command driver: the wire form and its
// derived status over rows seeded while the driver was stopped, the metadata edit, forgetting
// the local record, revealing a secret and copying to the clipboard with its timed clearing.

#include <gtest/gtest.h>

#include <thread>

#include "credentials_test_bed.hpp"

namespace orvane::credentials_test {
namespace {

using store::AwsKeyStatus;
using store::PolicyState;
using store::ProvisionState;
using store::RemoteState;

using Credentials = CredentialsBed;

// The record is seeded with an empty accountPk, but the wire form still carries awsAccountId.
// Every optional that is unset is written as null rather than left out. The expected text pins the
// member order exactly, and the derived status is appended last.
TEST_F(Credentials, WireFormHasEveryMemberInOrderAndAnswersWhileLocked) {
    Seeded s = credential("wire");
    auto& r = s.record;
    r.id = "c0ffee00-0000-4000-8000-000000000001";
    r.account_pk = "";  // the account record was removed
    r.metadata = {"reports-reader", "reports", std::nullopt, "ops", store::Environment::Staging,
                  std::nullopt};
    r.user_name = "orvane-reports";
    r.policy_name = "orvane-reports-s3";
    r.policy_config = store::PolicyConfig{};
    r.policy_document = "{}";
    r.policy_hash = "abc";
    r.ownership_marker = "marker-1";
    r.created_at = "2026-01-01T00:00:00Z";
    r.updated_at = "2026-01-01T00:00:01Z";
    // The generated ids are overwritten with fixed ones so that the expected JSON can spell them
    // out.
    auto& key = add_local_key(s, AwsKeyStatus::Active, true, "2026-01-02T00:00:00Z").row;
    key.id = "c0ffee00-0000-4000-8000-0000000000a1";
    key.credential_id = r.id;
    key.access_key_id = "AKIAEXAMPLEWIRE";
    seed(s);
    // Locking after seeding proves that get and list answer without the vault key.
    ok_of(call("vault_lock"));

    const std::string expected =
        R"({"id":"c0ffee00-0000-4000-8000-000000000001","workspaceId":")" + workspace_id +
        R"(","accountPk":"","awsAccountId":"123456789012","metadata":{"name":"reports-reader",)"
        R"("purpose":"reports","application":null,"owner":"ops","environment":"staging",)"
        R"("description":null},"userName":"orvane-reports","userArn":null,)"
        R"("policyName":"orvane-reports-s3","policyArn":null,"permissionBoundaryArn":null,)"
        R"("policyConfig":{"template":null,"buckets":[],"actions":[],"requireTls":false,)"
        R"("sourceIps":[],"denyGuardrails":false},"policyDocument":"{}","policyHash":"abc",)"
        R"("provisionState":"complete","provisionError":null,"remoteState":"present",)"
        R"("policyState":"in_sync","ownershipMarker":"marker-1","rotationDueAt":null,)"
        R"("lastVerifiedAt":null,"createdAt":"2026-01-01T00:00:00Z",)"
        R"("updatedAt":"2026-01-01T00:00:01Z","keys":[{"id":)"
        R"("c0ffee00-0000-4000-8000-0000000000a1","credentialId":)"
        R"("c0ffee00-0000-4000-8000-000000000001","accessKeyId":"AKIAEXAMPLEWIRE",)"
        R"("awsStatus":"active","secretAvailable":true,"external":false,)"
        R"("createdAt":"2026-01-02T00:00:00Z","lastUsedAt":null,"lastUsedService":null,)"
        R"("lastUsedRegion":null,"lastVerifiedAt":null,"deactivatedAt":null,"deletedAt":null,)"
        R"("note":null}],"status":"active_in_aws"})";
    EXPECT_EQ(json::write(ok_of(get(r.id))), expected);
    Value listed = ok_of(call("credentials_list"));
    ASSERT_EQ(listed.items().size(), 1u);
    // The list entry must be byte-identical to the single get.
    EXPECT_EQ(json::write(listed.items()[0]), expected);

    Value missing = get("no-such-credential");
    EXPECT_EQ(code_of(missing), "not_found");
    EXPECT_EQ(message_of(missing), "Credential not found");
    // The AWS fake's call log must stay empty, because both reads answer from the local store.
    EXPECT_EQ(AwsFake::instance().log().items().size(), 0u) << "reads never reach AWS";
}

// The case order mirrors the rule order. Provision state decides first: pending gives local_only
// even with keys, failed, secret lost and key created give sync_required, and deprovisioned gives
// deleted_in_aws. Next, a missing IAM user gives deleted_in_aws, and policy drift or a missing
// policy gives sync_required. Only then do the keys count: none gives local_only, all deleted
// gives deleted_in_aws, and any unknown key outranks a missing secret.
TEST_F(Credentials, StatusIsDerivedByTheFirstRuleThatMatches) {
    struct KeySpec {
        AwsKeyStatus status;
        bool secret;
        bool external = false;
    };
    struct Case {
        const char* what;
        ProvisionState provision;
        RemoteState remote;
        PolicyState policy;
        std::vector<KeySpec> keys;
        const char* status;
    };
    const KeySpec active{AwsKeyStatus::Active, true};
    const KeySpec active_bare{AwsKeyStatus::Active, false};
    const KeySpec inactive{AwsKeyStatus::Inactive, true};
    const KeySpec deleted{AwsKeyStatus::Deleted, false};
    const KeySpec unknown{AwsKeyStatus::Unknown, true};
    const KeySpec external{AwsKeyStatus::Active, false, true};
    const auto C = ProvisionState::Complete;
    const auto P = RemoteState::Present;
    const auto S = PolicyState::InSync;
    // Any active key without a local secret, including an external one, gives missing_local_secret
    // even when another active key has its secret. The last case shows that unknown remote and
    // policy states trigger no earlier rule, so the keys alone yield inactive_in_aws.
    const std::vector<Case> cases = {
        {"pending with keys", ProvisionState::Pending, P, S, {active}, "local_only"},
        {"failed", ProvisionState::Failed, P, S, {active}, "sync_required"},
        {"secret lost", ProvisionState::SecretLost, P, S, {active}, "sync_required"},
        {"key created", ProvisionState::KeyCreated, P, S, {}, "sync_required"},
        {"deprovisioned", ProvisionState::Deprovisioned, P, S, {active}, "deleted_in_aws"},
        {"user missing", C, RemoteState::Missing, S, {active}, "deleted_in_aws"},
        {"policy drift", C, P, PolicyState::Drift, {active}, "sync_required"},
        {"policy missing", C, P, PolicyState::Missing, {active}, "sync_required"},
        {"no keys", C, P, S, {}, "local_only"},
        {"all deleted", C, P, S, {deleted, deleted}, "deleted_in_aws"},
        {"unknown before missing secret", C, P, S, {active_bare, unknown}, "aws_state_unknown"},
        {"inactive and bare active", C, P, S, {inactive, active_bare}, "missing_local_secret"},
        {"inactive and active", C, P, S, {inactive, active}, "active_in_aws"},
        {"external active", C, P, S, {active, external}, "missing_local_secret"},
        {"inactive only",
         C,
         RemoteState::Unknown,
         PolicyState::Unknown,
         {inactive, deleted},
         "inactive_in_aws"},
    };
    std::vector<Seeded> seeded;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Seeded s = credential("status");
        s.record.metadata.name = cases[i].what;
        s.record.provision_state = cases[i].provision;
        s.record.remote_state = cases[i].remote;
        s.record.policy_state = cases[i].policy;
        // Creation times one minute apart, so the list order is known.
        s.record.created_at = ago(std::chrono::minutes(100 - static_cast<int>(i)));
        for (const auto& k : cases[i].keys)
            add_local_key(s, k.status, k.secret, ago(std::chrono::hours(1))).row.external =
                k.external;
        seeded.push_back(std::move(s));
    }
    std::vector<Seeded*> all;
    for (auto& s : seeded) all.push_back(&s);
    // All records are seeded in one batch while the driver is stopped, then listed through it.
    seed(all);

    Value listed = ok_of(call("credentials_list"));
    ASSERT_EQ(listed.items().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Newest first: the last case comes first.
        const Value& wire = listed.items()[cases.size() - 1 - i];
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(text_of(wire, "id"), seeded[i].record.id);
        EXPECT_EQ(text_of(wire, "status"), cases[i].status);
        EXPECT_EQ(wire.find("keys")->items().size(), cases[i].keys.size());
    }
}

// The name is stored exactly as given, spaces included, even though it is validated in its trimmed
// form. The rotation due text is stored without being parsed as a date.
TEST_F(Credentials, MetadataEditStoresTheNameAsGivenAndTheDueTextUnparsed) {
    Seeded s = credential("meta");
    s.record.rotation_due_at = "2026-06-01";
    seed(s);
    const std::string id = s.record.id;
    // When due is nullopt the rotationDueAt member is left out entirely, which is how the "absent"
    // cases are sent.
    auto edit = [&](Value metadata, std::optional<Value> due) {
        Value args = Value::object({{"id", id}, {"metadata", std::move(metadata)}});
        if (due)
            args.add("rotationDueAt", *due);
        return call("credential_update_metadata", args);
    };
    auto meta = [](const char* name) {
        return Value::object({{"name", name}, {"environment", "production"}});
    };

    struct Case {
        const char* what;
        Value metadata;
        std::optional<Value> due;
        const char* code;
        std::string name;  // stored afterwards
        Value rotation;    // stored afterwards
    };
    const std::string too_short = "Credential name must be between 2 and 48 characters.";
    // The cases run in order against one record, and each expects what the previous case left
    // behind. After "empty due clears", the failing edits leave the name "reports" and a null due,
    // proving that a rejected edit changes nothing.
    const std::vector<Case> cases = {
        {"spaces kept, text no date", meta(" ab "), Value("next spring"), "<ok>", " ab ",
         Value("next spring")},
        {"absent due clears", meta("reports"), std::nullopt, "<ok>", "reports", Value()},
        {"due set again", meta("reports"), Value("2027-01-01"), "<ok>", "reports",
         Value("2027-01-01")},
        {"empty due clears", meta("reports"), Value(""), "<ok>", "reports", Value()},
        {"one letter with spaces", meta(" a "), Value("x"), "validation", "reports", Value()},
        {"bad characters", meta("bad name!"), Value("x"), "validation", "reports", Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Value answer = edit(c.metadata, c.due);
        EXPECT_EQ(code_of(answer), c.code) << json::write(answer);
        Value stored = ok_of(get(id));
        EXPECT_EQ(text_of(*stored.find("metadata"), "name"), c.name);
        EXPECT_EQ(*stored.find("rotationDueAt"), c.rotation);
        // Absent optional members clear what was stored.
        EXPECT_TRUE(stored.find("metadata")->find("purpose")->is_null());
        // On success the command answers with the same wire form that a fresh get returns.
        if (std::string(c.code) == "<ok>") {
            EXPECT_EQ(json::write(ok_of(answer)), json::write(stored));
        }
    }
    EXPECT_EQ(message_of(edit(meta(" a "), std::nullopt)), too_short);
    EXPECT_EQ(message_of(edit(meta("bad name!"), std::nullopt)),
              "Credential name may only contain letters, digits, hyphens, underscores and dots.");
    // An unknown environment makes the argument unreadable: the framework's plain text.
    Value bad_env = edit(Value::object({{"name", "ok"}, {"environment", "prod"}}), std::nullopt);
    // An unknown environment fails while the arguments are read, so the answer carries a plain
    // error string rather than a coded validation error.
    ASSERT_TRUE(bad_env.find("err") && bad_env.find("err")->is_string()) << json::write(bad_env);
    // Works while locked; a missing credential is not found.
    ok_of(call("vault_lock"));
    EXPECT_EQ(code_of(edit(meta("locked-ok"), std::nullopt)), "<ok>");
    Value missing = call("credential_update_metadata",
                         Value::object({{"id", "nope"}, {"metadata", meta("abc")}}));
    EXPECT_EQ(message_of(missing), "Credential not found");
    // No edit, failed or locked, reaches AWS.
    EXPECT_EQ(AwsFake::instance().log().items().size(), 0u);
}

// Forgetting drops the local row, its keys and their secrets, but never touches IAM.
TEST_F(Credentials, ForgetLocalRemovesRowKeysAndSecretsButLeavesAwsAlone) {
    Seeded s = credential("forget");
    make_iam_side(s, 1);
    add_local_key(s, AwsKeyStatus::Deleted, true, ago(std::chrono::hours(3)));
    seed(s);
    // The fake is reset after setup, so its log counts only calls made by the forget itself.
    AwsFake::instance().reset();

    EXPECT_TRUE(
        ok_of(call("credential_forget_local", Value::object({{"id", s.record.id}}))).is_null());
    EXPECT_EQ(message_of(get(s.record.id)), "Credential not found");
    // A second forget finds nothing, so forgetting twice reports not found rather than succeeding.
    Value again = call("credential_forget_local", Value::object({{"id", s.record.id}}));
    EXPECT_EQ(message_of(again), "Credential not found");
    EXPECT_EQ(AwsFake::instance().log().items().size(), 0u);

    // Exactly one audit event is written, and it names the IAM user, the AWS account and the
    // workspace.
    auto events = audit("credential.local_record_removed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text_of(events[0], "target"), s.record.user_name);
    EXPECT_EQ(text_of(events[0], "awsAccountId"), std::string(kMotoAccount));
    EXPECT_EQ(text_of(events[0], "workspaceId"), workspace_id);

    aws::iam::IamClient admin(admin_config());
    auto user = admin.get_user(s.record.user_name);
    ASSERT_TRUE(user.ok());
    EXPECT_TRUE(user->has_value()) << "the IAM user stays in AWS";
    // The secrets table is read directly with the driver stopped. The count covers every stored
    // secret of that kind, so the deleted key's secret must be gone as well.
    with_stopped_driver([&](app::AppState& state) {
        auto count = app::with_db(state, [](store::Connection& conn) -> Result<std::int64_t> {
            ORVANE_TRY_ASSIGN(auto stmt, conn.prepare("SELECT COUNT(*) AS n FROM secrets WHERE "
                                                      "kind = 'aws_secret_access_key'"));
            ORVANE_TRY(stmt.step());
            return stmt.row().integer("n");
        });
        ASSERT_TRUE(count.ok());
        EXPECT_EQ(count.value(), 0) << "every key's secret went, the deleted key's too";
    });
}

// The external key has no stored secret, so revealing it or copying its secret is refused with
// guidance to rotate. Copying its access key id still works.
TEST_F(Credentials, RevealAndCopyNeedAStoredSecretAndAnUnlockedVault) {
    Seeded s = credential("reveal");
    add_local_key(s, AwsKeyStatus::Active, true, ago(std::chrono::hours(2)));
    add_local_key(s, AwsKeyStatus::Active, false, ago(std::chrono::hours(1))).row.external = true;
    seed(s);
    const SeededKey& own = s.keys[0];
    const SeededKey& external = s.keys[1];
    const std::string no_secret =
        "No secret is stored locally for this access key. AWS cannot reveal an existing secret; "
        "rotate the key to obtain a new one.";
    auto reveal = [&](const std::string& key_id) {
        return call("key_reveal_secret", Value::object({{"keyId", key_id}}));
    };
    auto copy = [&](const std::string& key_id, const std::string& field) {
        return call("key_copy", Value::object({{"keyId", key_id}, {"field", field}}));
    };
    // Reads what the driver's clipboard currently holds.
    auto clipboard = [&] { return driver->request(Value::object({{"clipboard", nullptr}})); };

    EXPECT_EQ(ok_of(reveal(own.row.id)), Value(own.secret));
    EXPECT_EQ(message_of(reveal(external.row.id)), no_secret);
    EXPECT_EQ(message_of(reveal("nope")), "Access key not found");

    struct Case {
        const char* what;
        std::string key_id;
        const char* field;
        const char* code;
        std::string message;
        Value clipboard;  // afterwards
    };
    // The cases run in order, and the clipboard column is cumulative. After the last successful
    // copy (the external id), every failing copy leaves the clipboard unchanged. Only snake_case
    // field names are accepted.
    const std::vector<Case> cases = {
        {"own id", own.row.id, "access_key_id", "<ok>", "", Value(own.row.access_key_id)},
        {"own secret", own.row.id, "secret_access_key", "<ok>", "", Value(own.secret)},
        {"external id", external.row.id, "access_key_id", "<ok>", "",
         Value(external.row.access_key_id)},
        {"external secret", external.row.id, "secret_access_key", "not_found", no_secret,
         Value(external.row.access_key_id)},
        {"camelCase field", own.row.id, "secretAccessKey", "validation", "Unknown field.",
         Value(external.row.access_key_id)},
        {"missing key", "nope", "access_key_id", "not_found", "Access key not found",
         Value(external.row.access_key_id)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Value answer = copy(c.key_id, c.field);
        EXPECT_EQ(code_of(answer), c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(message_of(answer), c.message);
        }
        EXPECT_EQ(ok_of(clipboard()), c.clipboard);
    }

    ok_of(call("vault_lock"));
    // Once the vault is locked, both reveal and secret copy are refused, while copying the id,
    // which needs no secret, still succeeds.
    EXPECT_EQ(code_of(reveal(own.row.id)), "vault_locked");
    EXPECT_EQ(code_of(copy(own.row.id, "secret_access_key")), "vault_locked");
    EXPECT_EQ(code_of(copy(own.row.id, "access_key_id")), "<ok>");
    EXPECT_EQ(AwsFake::instance().log().items().size(), 0u);
}

// Each copy with a delay clears the clipboard later, but only while it still holds that copy.
TEST_F(Credentials, ClipboardIsClearedAfterTheDelayOnlyIfItStillHoldsTheCopy) {
    Seeded s = credential("clip");
    add_local_key(s, AwsKeyStatus::Active, true, ago(std::chrono::hours(2)));
    seed(s);
    const SeededKey& key = s.keys[0];
    // Fetches the full settings object, changes only clipboardClearSeconds, and sends the whole
    // object back.
    auto set_delay = [&](int seconds) {
        Value settings = ok_of(call("settings_get"));
        for (auto& [k, v] : settings.members())
            if (k == "clipboardClearSeconds")
                v = Value(seconds);
        ok_of(call("settings_update", Value::object({{"settings", settings}})));
    };
    auto copy = [&](const char* field) {
        return ok_of(call("key_copy", Value::object({{"keyId", key.row.id}, {"field", field}})));
    };
    auto clipboard = [&] {
        return ok_of(driver->request(Value::object({{"clipboard", nullptr}})));
    };
    using std::chrono::milliseconds;

    // The id, then the secret one second later: the first clearing finds the secret and
    // leaves it, the second clears it.
    set_delay(2);
    copy("access_key_id");
    // With t = 0 at the first copy, the id is copied at t = 0 with clearing due at t = 2, and the
    // secret is copied at t = 1 with clearing due at t = 3.
    std::this_thread::sleep_for(milliseconds(1000));
    copy("secret_access_key");
    std::this_thread::sleep_for(milliseconds(1500));
    // At t = 2.5, the first clearing has already found the secret in place of its own copy and
    // left it.
    EXPECT_EQ(clipboard(), Value(key.secret));
    std::this_thread::sleep_for(milliseconds(1500));
    // At t = 4, the second clearing has found its own copy and cleared it.
    EXPECT_TRUE(clipboard().is_null());

    // With 0 the copy stays.
    set_delay(0);
    copy("access_key_id");
    // With a delay of 0, no clearing is scheduled, so the id is still there 1.5 seconds later.
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(clipboard(), Value(key.row.access_key_id));
}

}  // namespace
}  // namespace orvane::credentials_test
