#include <gtest/gtest.h>

#include "store/account_records.hpp"
#include "support/full_fixture.hpp"

namespace orvane::store {
namespace {

constexpr const char* kAccount =
    R"({"id":"a1","workspaceId":"w1","displayName":"Prod","accountId":null,"alias":null,)"
    R"("authMethod":{"type":"access_key","accessKeyId":"AKIA1","hasSessionToken":false},)"
    R"("region":"us-east-1","status":"disconnected","statusMessage":null,"callerArn":null,)"
    R"("isRootIdentity":false,"lastConnectedAt":null,"notes":null,"permissionChecks":[],)"
    R"("createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})";

AwsAccount plain_account() {
    AwsAccount a;
    a.id = "a1";
    a.workspace_id = "w1";
    a.display_name = "Prod";
    a.auth_method.method = AuthMethod::StaticKeys{"AKIA1", false};
    a.region = "us-east-1";
    a.status = AccountStatus::Disconnected;
    a.created_at = "2026-01-01T00:00:00Z";
    a.updated_at = "2026-01-01T00:00:00Z";
    return a;
}

template <typename T>
std::optional<json::Error> read_from(const std::string& text, T& out) {
    return json::read_text(text, out);
}

// The account text with one member's raw JSON replaced, or removed when `value` is empty.
std::string account_with(const std::string& member, const std::string& value) {
    auto v = json::parse(kAccount).value();
    json::Value out = json::Value::object();
    for (auto& [key, item] : v.members()) {
        if (key != member)
            out.add(key, item);
        else if (!value.empty())
            out.add(key, json::parse(value).value());
    }
    return json::write(out);
}

TEST(AccountRecords, AccountWithEveryOptionalAbsentWritesAllSixteenMembers) {
    EXPECT_EQ(json::write(json::to_json(plain_account())), kAccount);
}

TEST(AccountRecords, AccountWithEveryMemberSetWritesThemInPlace) {
    AwsAccount a = plain_account();
    a.account_id = "123456789012";
    a.alias = "prod-alias";
    a.auth_method.method = AuthMethod::Profile{"dev"};
    a.status = AccountStatus::Connected;
    a.status_message = "fine";
    a.caller_arn = "arn:aws:iam::123456789012:user/me";
    a.is_root_identity = true;
    a.last_connected_at = "2026-01-02T00:00:00Z";
    a.notes = "n";
    a.permission_checks = {{"iam:GetUser", PermissionDecision::Allowed},
                           {"iam:CreateUser", PermissionDecision::Denied},
                           {"s3:GetBucketPolicy", PermissionDecision::Unknown}};
    const std::string text =
        R"({"id":"a1","workspaceId":"w1","displayName":"Prod","accountId":"123456789012",)"
        R"("alias":"prod-alias","authMethod":{"type":"profile","profileName":"dev"},)"
        R"("region":"us-east-1","status":"connected","statusMessage":"fine",)"
        R"("callerArn":"arn:aws:iam::123456789012:user/me","isRootIdentity":true,)"
        R"("lastConnectedAt":"2026-01-02T00:00:00Z","notes":"n","permissionChecks":[)"
        R"({"action":"iam:GetUser","decision":"allowed"},)"
        R"({"action":"iam:CreateUser","decision":"denied"},)"
        R"({"action":"s3:GetBucketPolicy","decision":"unknown"}],)"
        R"("createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})";
    EXPECT_EQ(json::write(json::to_json(a)), text);
    AwsAccount back;
    ASSERT_FALSE(read_from(text, back).has_value());
    EXPECT_EQ(back, a);
}

TEST(AccountRecords, AccountReaderMessages) {
    struct Case {
        std::string text;
        std::string message;  // empty: reads
    };
    const std::string statuses =
        "one of `connected`, `disconnected`, `expired`, `error`, `unknown`";
    const std::string tags = "one of `sso`, `profile`, `access_key`, `assume_role`";
    const Case cases[] = {
        {account_with("isRootIdentity", ""), "missing field `isRootIdentity`"},
        {account_with("permissionChecks", ""), "missing field `permissionChecks`"},
        {R"({"workspaceId":"w"})", "missing field `id`"},
        {R"({"displayName":"a","displayName":"a"})", "duplicate field `displayName`"},
        {account_with("status", R"("Connected")"),
         "unknown variant `Connected`, expected " + statuses},
        {account_with("status", "1"), "expected value"},
        {account_with("status", "null"), "expected value"},
        {account_with("status", R"({"connected":null})"), ""},
        {account_with("isRootIdentity", "null"), "invalid type: null, expected a boolean"},
        {account_with("extra", ""), ""},
        {account_with("authMethod", R"({"accessKeyId":"A","hasSessionToken":true})"),
         "missing field `type`"},
        {account_with("authMethod", R"({"type":"SSO"})"),
         "unknown variant `SSO`, expected " + tags},
        {account_with("authMethod", R"({"type":"access_key","accessKeyId":"A"})"),
         "missing field `hasSessionToken`"},
        {account_with("authMethod", R"({"type":"profile","type":"profile","profileName":"p"})"),
         "duplicate field `type`"},
        {account_with("authMethod", R"({"type":7,"profileName":"p"})"),
         "invalid type: integer `7`, expected variant identifier"},
        {account_with("authMethod", R"("sso")"),
         "invalid type: string \"sso\", expected internally tagged enum AuthMethod"},
        {account_with("permissionChecks", R"([{"action":"iam:GetUser","decision":"maybe"}])"),
         "unknown variant `maybe`, expected one of `allowed`, `denied`, `unknown`"},
        {account_with("permissionChecks", R"([{"action":"iam:GetUser"}])"),
         "missing field `decision`"},
        {"5", "invalid type: integer `5`, expected struct AwsAccount"},
    };
    for (const auto& c : cases) {
        AwsAccount a;
        auto e = read_from(c.text, a);
        if (c.message.empty())
            EXPECT_FALSE(e.has_value()) << c.text << ": " << e->describe();
        else
            EXPECT_EQ(e ? e->message : "<read>", c.message) << c.text;
    }
}

TEST(AccountRecords, ExtraMembersOfAnyShapeAreSkipped) {
    AwsAccount a;
    ASSERT_FALSE(read_from(account_with("future", R"({"x":[1,{"y":null}]})"), a).has_value());
    EXPECT_EQ(a, plain_account());
}

TEST(AccountRecords, TagMayStandLastAndIsWrittenFirst) {
    AuthMethod m;
    ASSERT_FALSE(read_from(R"({"profileName":"dev","type":"profile"})", m).has_value());
    EXPECT_EQ(json::write(to_json(m)), R"({"type":"profile","profileName":"dev"})");
}

TEST(AccountRecords, NestedAssumeRoleRoundTripsAndClonesDeeply) {
    const std::string text =
        R"({"type":"assume_role","base":{"type":"assume_role","base":{"type":"access_key",)"
        R"("accessKeyId":"AKIA","hasSessionToken":true},"roleArn":"arn:inner","externalId":"x",)"
        R"("sessionName":null,"mfaSerial":null},"roleArn":"arn:outer","externalId":null,)"
        R"("sessionName":null,"mfaSerial":null})";
    AuthMethod m;
    ASSERT_FALSE(read_from(text, m).has_value());
    EXPECT_EQ(json::write(to_json(m)), text);
    EXPECT_EQ(std::get<AuthMethod::StaticKeys>(innermost_auth_method(m).method).access_key_id,
              "AKIA");

    AuthMethod copy = clone_auth_method(m);
    auto& inner = std::get<AuthMethod::AssumeRole>(copy.method);
    std::get<AuthMethod::AssumeRole>(inner.base->method).role_arn = "changed";
    EXPECT_EQ(json::write(to_json(m)), text);
    EXPECT_NE(copy, m);
}

// The sign-in method is written and read by hand: a member added to a variant's writer but not
// to its reader would be stored with the account and lost when a backup is restored. Each
// variant with every member set, the assumed role's around a base that sets every member too.
TEST(AccountRecords, EachSignInMethodWithEveryMemberSetReadsBackWhole) {
    const AuthMethod sso{
        AuthMethod::Sso{"https://example.awsapps.com/start", "eu-west-1", "111122223333", "Admin"}};
    const AuthMethod profile{AuthMethod::Profile{"dev"}};
    const AuthMethod keys{AuthMethod::StaticKeys{"AKIAEXAMPLE", true}};
    const AuthMethod role{AuthMethod::AssumeRole{keys, "arn:aws:iam::111122223333:role/inner",
                                                 "inner-external", "inner-session",
                                                 "arn:aws:iam::111122223333:mfa/me"}};
    const AuthMethod role_of_role{
        AuthMethod::AssumeRole{role, "arn:aws:iam::111122223333:role/outer", "outer-external",
                               "outer-session", "arn:aws:iam::111122223333:mfa/outer"}};
    const AuthMethod role_of_sso{
        AuthMethod::AssumeRole{sso, "arn:aws:iam::111122223333:role/from-sso", "sso-external",
                               "sso-session", "arn:aws:iam::111122223333:mfa/sso"}};
    const std::pair<const char*, const AuthMethod*> cases[] = {
        {"sso", &sso},
        {"profile", &profile},
        {"access_key", &keys},
        {"assume_role over access_key", &role},
        {"assume_role over assume_role", &role_of_role},
        {"assume_role over sso", &role_of_sso},
    };
    for (const auto& [name, method] : cases) {
        SCOPED_TRACE(name);
        const json::Value written = to_json(*method);
        EXPECT_EQ(testing::members_left_default(written), std::vector<std::string>{})
            << "set every member of the fixture";
        AuthMethod back;
        const auto error = read_from(json::write(written), back);
        ASSERT_FALSE(error.has_value()) << error->describe();
        EXPECT_EQ(back, *method);
    }
}

TEST(AccountRecords, AssumeRoleOptionalsMayBeMissing) {
    AuthMethod m;
    ASSERT_FALSE(read_from(R"({"type":"assume_role","roleArn":"r",)"
                           R"("base":{"type":"profile","profileName":"p"}})",
                           m)
                     .has_value());
    EXPECT_EQ(json::write(to_json(m)),
              R"({"type":"assume_role","base":{"type":"profile","profileName":"p"},)"
              R"("roleArn":"r","externalId":null,"sessionName":null,"mfaSerial":null})");
}

TEST(AccountRecords, DeepNestingIsRefused) {
    std::string text;
    for (int i = 0; i < 130; ++i) text += R"({"type":"assume_role","roleArn":"r","base":)";
    text += R"({"type":"profile","profileName":"p"})";
    for (int i = 0; i < 130; ++i) text += "}";
    AuthMethod m;
    auto e = read_from(text, m);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "recursion limit exceeded");
}

TEST(AccountRecords, AccountSecretReaders) {
    struct Case {
        std::string text;
        std::string message;
    };
    const std::string sso_head =
        R"({"type":"sso","access_token":"t","client_id":"c","client_secret":"s",)"
        R"("client_secret_expires_at":1,"expires_at":)";
    const Case cases[] = {
        {R"({"type":"sso","access_token":"t","expires_at":1,"client_id":"c",)"
         R"("client_secret":"s"})",
         "missing field `client_secret_expires_at`"},
        {R"({"type":"aws","secret_access_key":"s"})",
         "unknown variant `aws`, expected `access_key` or `sso`"},
        {R"({"secret_access_key":"s"})", "missing field `type`"},
        {sso_head + "1.5}", "invalid type: floating point `1.5`, expected i64"},
        {sso_head + R"("5"})", "invalid type: string \"5\", expected i64"},
        {sso_head + "9223372036854775808}",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {sso_head + "-5}", ""},
    };
    for (const auto& c : cases) {
        auto secret = deserialize_account_secret(c.text);
        if (c.message.empty())
            EXPECT_TRUE(secret.ok()) << c.text;
        else
            EXPECT_EQ(secret ? "<read>" : secret.error().message, c.message) << c.text;
    }
    auto negative = deserialize_account_secret(sso_head + "-5}");
    ASSERT_TRUE(negative.ok());
    EXPECT_EQ(std::get<AccountSecret::Sso>(negative->secret).expires_at, -5);
}

TEST(AccountRecords, AccessKeySecretWithoutTokenWritesTokenAsNull) {
    auto secret = deserialize_account_secret(R"({"secret_access_key":"s\"1","type":"access_key"})");
    ASSERT_TRUE(secret.ok());
    const auto& key = std::get<AccountSecret::StaticKeys>(secret->secret);
    EXPECT_EQ(key.secret_access_key.str(), "s\"1");
    EXPECT_FALSE(key.session_token.has_value());
    EXPECT_EQ(serialize_account_secret(*secret).str(),
              R"({"type":"access_key","secret_access_key":"s\"1","session_token":null})");

    AccountSecret sso{AccountSecret::Sso{SecretString(std::string("tok")), 10, "cid",
                                         SecretString(std::string("cs")), -2}};
    const std::string text = serialize_account_secret(sso).str();
    EXPECT_EQ(text, R"({"type":"sso","access_token":"tok","expires_at":10,"client_id":"cid",)"
                    R"("client_secret":"cs","client_secret_expires_at":-2})");
    auto back = deserialize_account_secret(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(std::get<AccountSecret::Sso>(back->secret).client_secret.str(), "cs");
}

TEST(AccountRecords, StatusColumnIsLenientWhereJsonIsStrict) {
    EXPECT_EQ(parse_account_status("connected"), AccountStatus::Connected);
    EXPECT_EQ(parse_account_status("error"), AccountStatus::Error);
    EXPECT_EQ(parse_account_status("Connected"), AccountStatus::Unknown);
    EXPECT_EQ(parse_account_status(""), AccountStatus::Unknown);
}

}  // namespace
}  // namespace orvane::store
