// The account commands through the command driver, against moto (real IAM users and keys,
// verified signatures) and the fake that serves SimulatePrincipalPolicy.

#include <gtest/gtest.h>

#include <regex>

#include "accounts/account_connect.hpp"
#include "accounts_test_bed.hpp"

namespace orvane::accounts_test {
namespace {

// Reads the answer's err.message; when the answer has no err or no message it returns the text
// "<no message>", so a success that was expected to fail shows up as a mismatched message rather
// than a null dereference.
Value message_of(const Value& answer) {
    const Value* err = answer.find("err");
    const Value* message = err ? err->find("message") : nullptr;
    return message ? *message : Value("<no message>");
}

// Scans the list linearly and returns the first account whose "id" text matches, or a default
// Value when none does.
Value find_account(const Value& list, const std::string& id) {
    for (const auto& account : list.items())
        if (text_of(account, "id") == id)
            return account;
    return Value();
}

// The ASSERT only returns from this helper, not from the calling test, so later expectations in
// the test still run after a length mismatch. When the length matches, each check must name the
// probe action at the same index, which pins the order of permissionChecks to
// accounts::kProbeActions.
void expect_probe_order(const Value& checks) {
    ASSERT_EQ(checks.items().size(), accounts::kProbeActions.size()) << json::write(checks);
    for (std::size_t i = 0; i < accounts::kProbeActions.size(); ++i)
        EXPECT_EQ(text_of(checks.items()[i], "action"), accounts::kProbeActions[i]);
}

// Checks the order first, then requires every decision to be "unknown", the shape returned when
// the simulation could not be run or was skipped.
void expect_all_unknown(const Value& checks) {
    expect_probe_order(checks);
    for (const auto& check : checks.items()) EXPECT_EQ(text_of(check, "decision"), "unknown");
}

using AccountCommands = AccountsBed;

// Each case starts from one valid input and breaks one field, except the first case, which breaks
// two. Its expected message shows that the display name is checked before the region. The tail of
// the test checks that no refusal stored an account, that a locked vault refuses even valid input,
// and that the fake recorded no request at all.
TEST_F(AccountCommands, CreateRefusesBadInputInOrderWithoutCallingAws) {
    // Sixteen characters is one more than the 15-character id that the cases below refuse, so this
    // key id serves as the valid base.
    const std::string key16(16, 'A');
    struct Case {
        const char* what;
        Value input;
        const char* code;
        std::string message;
    };
    // Takes the input by value and replaces only members that create_input already set. A key that
    // is absent leaves the input unchanged, so a case built that way would test the valid base.
    auto with = [&](Value input, const char* key, Value v) {
        for (auto& [k, value] : input.members())
            if (k == key)
                value = std::move(v);
        return input;
    };
    // The valid baseline: a 16-character key id with a secret. Every "with(key_ok, ...)" case
    // differs from it in exactly one member.
    const Value key_ok = create_input(access_key_method(key16), "secret");
    // Wraps a base method in an assume_role method. Passing a role as the base of another role
    // builds the chained case.
    auto role = [](std::string arn, Value base) {
        return Value::object(
            {{"type", "assume_role"}, {"base", std::move(base)}, {"roleArn", arn}});
    };
    // Only the start URL and SSO region vary. The account id and role name stay fixed and
    // complete, so "incomplete" comes from the empty URL alone.
    auto sso = [](std::string url, std::string region) {
        return Value::object({{"type", "sso"},
                              {"startUrl", url},
                              {"ssoRegion", region},
                              {"accountId", "111122223333"},
                              {"roleName", "Admin"}});
    };
    // Region messages are "'" + value + this suffix. For example, "US-east-1" gives "'US-east-1'
    // is not a valid AWS region identifier.", and an empty region gives a message that begins with
    // two quotes.
    const std::string region_msg = "' is not a valid AWS region identifier.";
    // The blank display name contains U+3000, the ideographic space, so the name check treats
    // non-ASCII white space as blank. The key-id cases refuse 15 and 129 characters and a
    // non-ASCII letter. In the "blank secret" case the padded key id passes and the secret check
    // fails, so blanks around a key id are not a key-id error.
    std::vector<Case> cases = {
        {"blank name beats bad region",
         with(with(key_ok, "displayName", " \u3000 "), "region", "BAD"), "validation",
         "Give the account a display name."},
        {"33-character region", with(key_ok, "region", std::string(33, 'a')), "validation",
         "'" + std::string(33, 'a') + region_msg},
        {"empty region", with(key_ok, "region", ""), "validation", "'" + region_msg},
        {"upper-case region", with(key_ok, "region", "US-east-1"), "validation",
         "'US-east-1" + region_msg},
        {"underscore region", with(key_ok, "region", "us_east_1"), "validation",
         "'us_east_1" + region_msg},
        {"user ARN as role",
         with(key_ok, "authMethod",
              role("arn:aws:iam::123456789012:user/x", access_key_method(key16))),
         "validation", "'arn:aws:iam::123456789012:user/x' is not an IAM role ARN."},
        {"too few colons",
         with(key_ok, "authMethod",
              role("arn:aws:iam:123456789012:role/x", access_key_method(key16))),
         "validation", "'arn:aws:iam:123456789012:role/x' is not an IAM role ARN."},
        {"chained roles",
         with(key_ok, "authMethod",
              role("arn:aws:iam::1:role/a",
                   role("arn:aws:iam::1:role/b", access_key_method(key16)))),
         "validation", "Chained AssumeRole is not supported."},
        {"incomplete sso", with(key_ok, "authMethod", sso("", "us-east-1")), "validation",
         "SSO configuration is incomplete."},
        {"bad sso region", with(key_ok, "authMethod", sso("https://x.awsapps.com/start", "EU")),
         "validation", "'EU" + region_msg},
        {"blank profile",
         with(key_ok, "authMethod", Value::object({{"type", "profile"}, {"profileName", "  "}})),
         "validation", "Choose a profile name."},
        {"15-character key id", with(key_ok, "authMethod", access_key_method(std::string(15, 'A'))),
         "validation", "The access key ID does not look valid."},
        {"129-character key id",
         with(key_ok, "authMethod", access_key_method(std::string(129, 'A'))), "validation",
         "The access key ID does not look valid."},
        {"non-ASCII letter in key id",
         with(key_ok, "authMethod", access_key_method("AKIA\u00c4BCDEFGHIJKLM")), "validation",
         "The access key ID does not look valid."},
        {"unknown workspace", with(key_ok, "workspaceId", "00000000-0000-4000-8000-000000000000"),
         "not_found", "Workspace not found"},
        {"no secret", create_input(access_key_method(key16)), "validation",
         "A secret access key is required."},
        {"blank secret", create_input(access_key_method(" " + key16 + " "), " \t "), "validation",
         "A secret access key is required."},
        {"role over key without secret",
         create_input(role("arn:aws:iam::123456789012:role/ops/Admin", access_key_method(key16))),
         "validation", "A secret access key is required."},
    };
    // Each case is sent separately, and only EXPECTs are used, so every failing case is reported
    // with its label instead of stopping at the first.
    for (auto& c : cases) {
        Value answer = create(c.input);
        EXPECT_EQ(code_of(answer), c.code) << c.what;
        EXPECT_EQ(message_of(answer), Value(c.message)) << c.what;
    }
    // None of the refused inputs left a stored account behind.
    EXPECT_EQ(ok_of(call("accounts_list")).items().size(), 0u);

    // Locking first shows that the vault check comes before field validation. key_ok passes every
    // field check, yet the answer is vault_locked, and it carries no aws_code member.
    ok_of(call("vault_lock"));
    Value locked = create(key_ok);
    EXPECT_EQ(json::write(*locked.find("err")),
              R"({"code":"vault_locked","message":"The vault is locked. Unlock it to continue."})");
    // Covers the whole test: no validation failure and no locked-vault refusal sent anything to
    // AWS. On failure the fake's log is printed.
    EXPECT_EQ(log_size(), 0u) << json::write(AwsFake::instance().log());
}

// Creates an account alias with admin credentials, sets fake simulation decisions, then connects
// and checks the stored account, the exact SimulatePrincipalPolicy form body and the audit event.
// A second connect with failing simulation and alias lookups must still succeed.
TEST_F(AccountCommands, AccessKeyConnectProbesAliasAndAudits) {
    const MotoUser user = make_moto_user("probe-user", true);
    {
        // The admin client lives only inside this block, so it is gone before the account under
        // test makes its own calls.
        aws::ServiceClient client(aws::Service::Iam, aws::Protocol::Query, admin_config());
        ASSERT_TRUE(aws::call_query(client, "CreateAccountAlias",
                                    aws::QueryBody("CreateAccountAlias", "2010-05-08")
                                        .add("AccountAlias", "orvane-test"))
                        .ok());
    }
    // Only three decisions are set. The loop below expects every other action, including the
    // explicitDeny one, to come back "denied".
    AwsFake::instance().control(
        Value::object({{"decisions", Value::object({{"iam:CreateUser", "allowed"},
                                                    {"s3:GetBucketPolicy", "allowed"},
                                                    {"iam:DeleteUser", "explicitDeny"}})}}));

    // The key id and the secret are padded with spaces, and the session token is blank. The checks
    // below show that the key id is stored as sent and that a whitespace-only token counts as no
    // token.
    Value input = create_input(access_key_method(" " + user.key_id + " "), std::nullopt);
    input.add("secret", Value::object({{"secretAccessKey", " " + user.secret + " "},
                                       {"sessionToken", "   "}}));
    // Notes are kept untrimmed on create. By contrast, account_update turns whitespace-only notes
    // into null.
    input.add("notes", "  keep  ");
    Value account = ok_of(create(input));
    const std::string id = text_of(account, "id");
    EXPECT_EQ(text_of(account, "status"), "connected");
    EXPECT_EQ(text_of(account, "accountId"), kMotoAccount);
    EXPECT_EQ(text_of(account, "callerArn"), user.arn);
    EXPECT_EQ(text_of(account, "alias"), "orvane-test");
    // On success the status message is null; text_of renders a null field as "<null>".
    EXPECT_EQ(text_of(account, "statusMessage"), "<null>");
    EXPECT_EQ(text_of(account, "notes"), "  keep  ");
    EXPECT_FALSE(account.find("isRootIdentity")->as_bool());
    EXPECT_NE(text_of(account, "lastConnectedAt"), "<null>");
    // The key id keeps its blanks as sent; no usable session token means none is recorded.
    EXPECT_EQ(json::write(*account.find("authMethod")), R"({"type":"access_key","accessKeyId":" )" +
                                                            user.key_id +
                                                            R"( ","hasSessionToken":false})");

    // Apart from the explicit decisions, every probe action must report "denied". For example,
    // iam:DeleteUser was set to explicitDeny and is still reported as "denied".
    const Value checks = *account.find("permissionChecks");
    expect_probe_order(checks);
    for (const auto& check : checks.items()) {
        const std::string action = text_of(check, "action");
        const std::string want =
            action == "iam:CreateUser" || action == "s3:GetBucketPolicy" ? "allowed" : "denied";
        EXPECT_EQ(text_of(check, "decision"), want) << action;
    }
    // All probe actions go out in one SimulatePrincipalPolicy request, not one request per action.
    auto simulations = logged("SimulatePrincipalPolicy");
    ASSERT_EQ(simulations.size(), 1u);
    // Form encoding turns ':' into %3A and '/' into %2F. The policy source is the caller's user
    // ARN.
    std::string expected_body =
        "Action=SimulatePrincipalPolicy&Version=2010-05-08&PolicySourceArn=" +
        std::string("arn%3Aaws%3Aiam%3A%3A123456789012%3Auser%2Fprobe-user");
    // Members are numbered from 1. For example, an action "iam:CreateUser" at index 0 would add
    // "&ActionNames.member.1=iam%3ACreateUser".
    for (std::size_t i = 0; i < accounts::kProbeActions.size(); ++i) {
        std::string action(accounts::kProbeActions[i]);
        // Only the first colon is encoded, which fits action names of the form service:Action with
        // a single colon.
        action.replace(action.find(':'), 1, "%3A");
        expected_body += "&ActionNames.member." + std::to_string(i + 1) + "=" + action;
    }
    EXPECT_EQ(text_of(simulations[0], "body"), expected_body);

    // A successful connect is audited once, with the caller ARN as the target and the workspace
    // and AWS account recorded.
    auto connected = audit("account.connected");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(text_of(connected[0], "target"), user.arn);
    EXPECT_EQ(text_of(connected[0], "awsAccountId"), kMotoAccount);
    EXPECT_EQ(text_of(connected[0], "workspaceId"), workspace_id);
    EXPECT_TRUE(connected[0].find("success")->as_bool());

    // A refused simulation and a failed alias lookup: still connected, 27 unknown, alias cleared.
    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "SimulatePrincipalPolicy"},
                                                               {"kind", "error"},
                                                               {"status", 403},
                                                               {"code", "AccessDenied"}}),
                                                Value::object({{"op", "ListAccountAliases"},
                                                               {"kind", "error"},
                                                               {"status", 403},
                                                               {"code", "AccessDenied"}})})}}));
    // options may be null. A 403 on the simulation and on the alias lookup does not fail the
    // connect: the checks become unknown and the earlier alias is cleared to null rather than
    // kept.
    Value again = ok_of(call("account_connect", Value::object({{"id", id}, {"options", nullptr}})));
    EXPECT_EQ(text_of(again, "status"), "connected");
    EXPECT_EQ(text_of(again, "alias"), "<null>");
    expect_all_unknown(*again.find("permissionChecks"));
}

// Only the simulation is refused here. The account still connects, with all checks unknown and no
// alias.
TEST_F(AccountCommands, UserWithoutRightsConnectsWithUnknownChecks) {
    const MotoUser user = make_moto_user("no-rights", false);
    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "SimulatePrincipalPolicy"},
                                                               {"kind", "error"},
                                                               {"status", 403},
                                                               {"code", "AccessDenied"}})})}}));
    Value account = ok_of(create(create_input(access_key_method(user.key_id), user.secret)));
    EXPECT_EQ(text_of(account, "status"), "connected");
    EXPECT_EQ(text_of(account, "alias"), "<null>");
    expect_all_unknown(*account.find("permissionChecks"));
}

// The fake reports a root ARN as the caller identity. The account is flagged as root, its status
// message is the root warning, and its checks are all unknown without any simulation request.
TEST_F(AccountCommands, RootIdentityIsWarnedAndNotSimulated) {
    const MotoUser user = make_moto_user("stands-for-root", true);
    AwsFake::instance().control(
        Value::object({{"identity", Value::object({{"arn", "arn:aws:iam::123456789012:root"},
                                                   {"userId", "123456789012"},
                                                   {"account", "123456789012"}})}}));
    Value account = ok_of(create(create_input(access_key_method(user.key_id), user.secret)));
    EXPECT_TRUE(account.find("isRootIdentity")->as_bool());
    EXPECT_EQ(text_of(account, "statusMessage"), accounts::kRootWarning);
    // Pins the warning's length, so any edit to the warning text also needs this test to change.
    EXPECT_EQ(accounts::kRootWarning.size(), 138u);
    expect_all_unknown(*account.find("permissionChecks"));
    EXPECT_EQ(logged_count("SimulatePrincipalPolicy"), 0u);
}

// An ExpiredToken on GetCallerIdentity fails the create. Even so, the account is stored with
// status "expired", and a failed connect event is audited.
TEST_F(AccountCommands, ExpiredTokenLeavesTheNewAccountExpired) {
    const MotoUser user = make_moto_user("expiring", true);
    AwsFake::instance().control(Value::object(
        {{"faults",
          Value::array({Value::object(
              {{"op", "GetCallerIdentity"},
               {"kind", "error"},
               {"status", 403},
               {"code", "ExpiredToken"},
               {"message", "The security token included in the request is expired"}})})}}));
    // The third create_input argument is "Stale"; the failed audit event below uses it as its
    // target, since no caller ARN is known.
    Value answer = create(create_input(access_key_method(user.key_id), user.secret, "Stale"));
    // The message has the form "AWS denied the request (<code>): <step>: <AWS message>". The same
    // text becomes the stored status message and the audit error.
    const std::string text =
        "AWS denied the request (ExpiredToken): Verifying identity with STS: The security token "
        "included in the request is expired";
    EXPECT_EQ(
        json::write(*answer.find("err")),
        json::write(Value::object(
            {{"code", "aws_access_denied"}, {"message", text}, {"aws_code", "ExpiredToken"}})));
    Value list = ok_of(call("accounts_list"));
    ASSERT_EQ(list.items().size(), 1u);
    EXPECT_EQ(text_of(list.items()[0], "status"), "expired");
    EXPECT_EQ(text_of(list.items()[0], "statusMessage"), text);
    EXPECT_EQ(text_of(list.items()[0], "accountId"), "<null>");
    auto events = audit("account.connected");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].find("success")->as_bool());
    EXPECT_EQ(text_of(events[0], "error"), text);
    EXPECT_EQ(text_of(events[0], "target"), "Stale");
    EXPECT_EQ(text_of(events[0], "awsAccountId"), "<null>");
}

// Connects normally, then makes the fake report a caller in another AWS account. The reconnect is
// refused with code "ownership" and no aws_code. The record becomes "error" but keeps its original
// account id, caller ARN and permission checks.
TEST_F(AccountCommands, AccountMixIsRefusedAndKeepsTheConnection) {
    const MotoUser user = make_moto_user("mixer", true);
    Value account = ok_of(create(create_input(access_key_method(user.key_id), user.secret)));
    const std::string id = text_of(account, "id");
    AwsFake::instance().control(
        Value::object({{"identity", Value::object({{"arn", "arn:aws:iam::210987654321:user/other"},
                                                   {"userId", "AIDAOTHER"},
                                                   {"account", "210987654321"}})}}));
    Value answer = call("account_connect", Value::object({{"id", id}}));
    const std::string text =
        "Resource ownership check failed: This account record was connected to AWS account "
        "123456789012, but the credentials now resolve to 210987654321. Refusing to mix accounts; "
        "create a separate account record.";
    EXPECT_EQ(json::write(*answer.find("err")),
              json::write(Value::object({{"code", "ownership"}, {"message", text}})));
    Value after = find_account(ok_of(call("accounts_list")), id);
    EXPECT_EQ(text_of(after, "status"), "error");
    EXPECT_EQ(text_of(after, "statusMessage"), text);
    EXPECT_EQ(text_of(after, "accountId"), kMotoAccount);
    EXPECT_EQ(text_of(after, "callerArn"), user.arn);
    EXPECT_EQ(*after.find("permissionChecks"), *account.find("permissionChecks"));
}

// An mfaSerial with no code stops the create with confirmation_required before any AssumeRole is
// sent. A whitespace-only code is refused the same way. A padded code is then sent as typed, and a
// plain code finally connects.
TEST_F(AccountCommands, MfaAssumeRoleSendsTheCodeAsTyped) {
    const MotoUser base = make_moto_user("role-base", true);
    make_assumable_role("Admin");
    Value method = Value::object({{"type", "assume_role"},
                                  {"base", access_key_method(base.key_id)},
                                  {"roleArn", "arn:aws:iam::123456789012:role/Admin"},
                                  {"externalId", "  "},
                                  {"sessionName", " "},
                                  {"mfaSerial", "arn:aws:iam::123456789012:mfa/alice"}});
    // A blank externalId and a blank sessionName count as absent. The body checks below find no
    // ExternalId and a generated session name.
    Value answer = create(create_input(method, base.secret));
    EXPECT_EQ(
        json::write(*answer.find("err")),
        R"({"code":"confirmation_required","message":"Confirmation required: An MFA code is required to assume this role."})");
    // The refused create still stored the account, with status "error" and the confirmation
    // message.
    Value account = ok_of(call("accounts_list")).items().at(0);
    const std::string id = text_of(account, "id");
    EXPECT_EQ(text_of(account, "status"), "error");
    EXPECT_EQ(text_of(account, "statusMessage"),
              "Confirmation required: An MFA code is required to assume this role.");
    EXPECT_EQ(code_of(call("account_connect",
                           Value::object({{"id", id},
                                          {"options", Value::object({{"mfaTokenCode", "   "}})}}))),
              "confirmation_required");
    EXPECT_EQ(logged_count("AssumeRole"), 0u);

    // The options may come as a one-element array; the code keeps its blanks. STS is made to
    // refuse the code here, after the fake has seen the request.
    AwsFake::instance().control(Value::object(
        {{"faults",
          Value::array({Value::object({{"op", "AssumeRole"},
                                       {"kind", "error"},
                                       {"status", 403},
                                       {"code", "AccessDenied"},
                                       {"message", "invalid MFA one time pass code"}})})}}));
    // The options given as a one-element array are taken as the MFA code.
    Value refused = call("account_connect",
                         Value::object({{"id", id}, {"options", Value::array({" 123456 "})}}));
    EXPECT_EQ(code_of(refused), "aws_access_denied");
    EXPECT_EQ(message_of(refused), Value("AWS denied the request (AccessDenied): Assuming role: "
                                         "invalid MFA one time pass code"));
    auto assumed = logged("AssumeRole");
    ASSERT_EQ(assumed.size(), 1u);
    const std::string body = text_of(assumed[0], "body");
    // In form encoding a space becomes '+', so " 123456 " arrives as "+123456+", with its blanks
    // kept.
    EXPECT_NE(body.find("TokenCode=+123456+"), std::string::npos) << body;
    EXPECT_NE(body.find("SerialNumber=arn%3Aaws%3Aiam%3A%3A123456789012%3Amfa%2Falice"),
              std::string::npos)
        << body;
    // The generated session name is "orvane-" followed by 32 lowercase hex digits, ending the body
    // or followed by '&'.
    EXPECT_TRUE(std::regex_search(body, std::regex("RoleSessionName=orvane-[0-9a-f]{32}(&|$)")))
        << body;
    // No duration is requested, and the blank external id is not sent.
    EXPECT_EQ(body.find("DurationSeconds"), std::string::npos) << body;
    EXPECT_EQ(body.find("ExternalId"), std::string::npos) << body;

    Value connected = ok_of(call(
        "account_connect",
        Value::object({{"id", id}, {"options", Value::object({{"mfaTokenCode", "123456"}})}})));
    EXPECT_EQ(text_of(connected, "status"), "connected");
    EXPECT_TRUE(text_of(connected, "callerArn")
                    .starts_with("arn:aws:sts::123456789012:assumed-role/Admin/orvane-"))
        << text_of(connected, "callerArn");
    // The refused connect ran no simulation. The successful one simulates the role ARN, not the
    // assumed-role session ARN that it reports as callerArn.
    auto simulations = logged("SimulatePrincipalPolicy");
    ASSERT_EQ(simulations.size(), 1u);
    EXPECT_NE(text_of(simulations[0], "body")
                  .find("PolicySourceArn=arn%3Aaws%3Aiam%3A%3A123456789012%3Arole%2FAdmin&"),
              std::string::npos);
}

// moto rebuilds a form body before it checks the signature: blanks in the role's fields
// connect only when the body is encoded exactly as the AWS CLI encodes it.
TEST_F(AccountCommands, BlanksInRoleFieldsConnectAgainstASignatureCheckingService) {
    // The first account has a padded external id and needs MFA. The second has a padded session
    // name and a blank mfaSerial. Both must pass moto's signature check.
    const MotoUser base = make_moto_user("blank-base", true);
    make_assumable_role("Admin");
    const std::string role = "arn:aws:iam::123456789012:role/Admin";
    Value answer =
        create(create_input(Value::object({{"type", "assume_role"},
                                           {"base", access_key_method(base.key_id)},
                                           {"roleArn", role},
                                           {"externalId", " ext-1 "},
                                           {"mfaSerial", "arn:aws:iam::123456789012:mfa/alice"}}),
                            base.secret, "With MFA"));
    EXPECT_EQ(code_of(answer), "confirmation_required");
    // The create stopped at the MFA confirmation but left a stored account, whose id is used to
    // connect with the code.
    const std::string mfa_id = text_of(ok_of(call("accounts_list")).items().at(0), "id");
    Value connected =
        call("account_connect",
             Value::object(
                 {{"id", mfa_id}, {"options", Value::object({{"mfaTokenCode", " 123456 "}})}}));
    EXPECT_EQ(text_of(ok_of(connected), "status"), "connected") << json::write(connected);
    EXPECT_TRUE(text_of(ok_of(connected), "callerArn")
                    .starts_with("arn:aws:sts::123456789012:assumed-role/Admin/orvane-"))
        << json::write(connected);
    // The create that stopped for confirmation sent no AssumeRole, so the MFA connect is the only
    // one logged. Its external id keeps its blanks, encoded as '+'.
    auto assumed = logged("AssumeRole");
    ASSERT_EQ(assumed.size(), 1u);
    EXPECT_NE(text_of(assumed[0], "body").find("ExternalId=+ext-1+&"), std::string::npos)
        << text_of(assumed[0], "body");

    // A whitespace-only mfaSerial counts as none, so this create connects without asking for a
    // code.
    Value named = create(create_input(Value::object({{"type", "assume_role"},
                                                     {"base", access_key_method(base.key_id)},
                                                     {"roleArn", role},
                                                     {"sessionName", " s-1 "},
                                                     {"mfaSerial", " "}}),
                                      base.secret, "Named"));
    EXPECT_EQ(text_of(ok_of(named), "status"), "connected") << json::write(named);
    // The padded session name is sent as typed and comes back verbatim in the assumed-role ARN.
    EXPECT_EQ(text_of(ok_of(named), "callerArn"),
              "arn:aws:sts::123456789012:assumed-role/Admin/ s-1 ")
        << json::write(named);
}

// A proxy's answer in place of STS's is unreadable, whatever its status.
TEST_F(AccountCommands, AnErrorStatusWithAForeignBodyIsAnUnreadableResponse) {
    // The fault returns a 403 status with a body that is not an AWS error. The result is code
    // "aws" with aws_code ResponseError, not aws_access_denied.
    const MotoUser user = make_moto_user("proxied", true);
    Value account = ok_of(create(create_input(access_key_method(user.key_id), user.secret)));
    const std::string id = text_of(account, "id");
    AwsFake::instance().control(Value::object(
        {{"faults", Value::array({Value::object({{"op", "GetCallerIdentity"},
                                                 {"kind", "garbage"},
                                                 {"status", 403},
                                                 {"body", "Forbidden by proxy"}})})}}));
    Value answer = call("account_connect", Value::object({{"id", id}}));
    const std::string text =
        "AWS error (ResponseError): Verifying identity with STS: AWS returned an unreadable "
        "response";
    EXPECT_EQ(json::write(*answer.find("err")),
              json::write(Value::object(
                  {{"code", "aws"}, {"message", text}, {"aws_code", "ResponseError"}})));
    // The failed reconnect marks the stored record "error" and stores the same message.
    Value after = find_account(ok_of(call("accounts_list")), id);
    EXPECT_EQ(text_of(after, "status"), "error");
    EXPECT_EQ(text_of(after, "statusMessage"), text);
}

// Lists profiles before and after the AWS config and credentials files are written, then creates a
// profile account and checks the signing region. Finally it shows that an unparsable config file
// fails profiles_list.
TEST_F(AccountCommands, ProfilesAreListedAndSignInWithTheAccountRegion) {
    // With no profile files written, the list is empty rather than an error.
    EXPECT_EQ(json::write(ok_of(call("profiles_list"))), "[]");
    const MotoUser user = make_moto_user("profile-user", true);
    write_file("aws-config",
               "[profile dev]\nregion = eu-west-1\n"
               "[profile both]\nsso_start_url = https://x.awsapps.com/start\nrole_arn = "
               "arn:aws:iam::1:role/r\n"
               "[profile role-key]\nrole_arn = arn:aws:iam::1:role/r\naws_access_key_id = AKIAX\n"
               "[profile Zeta]\ncredential_process = /bin/true\naws_access_key_id = AKIAX\n"
               "[profile devops]\nregion = us-west-2\n");
    write_file("aws-credentials", "[dev]\naws_access_key_id = " + user.key_id +
                                      "\naws_secret_access_key = " + user.secret + "\n");
    // Profiles are sorted by byte order, so "Zeta" comes before the lower-case names.
    // sso_start_url outranks role_arn, role_arn outranks a key, and credential_process outranks a
    // key. A profile with only a region is "other". "dev" is access_key because of its entry in
    // the credentials file. A region appears only when the config names one.
    EXPECT_EQ(json::write(ok_of(call("profiles_list"))),
              R"([{"name":"Zeta","region":null,"kind":"credential_process"},)"
              R"({"name":"both","region":null,"kind":"sso"},)"
              R"({"name":"dev","region":"eu-west-1","kind":"access_key"},)"
              R"({"name":"devops","region":"us-west-2","kind":"other"},)"
              R"({"name":"role-key","region":null,"kind":"assume_role"}])");

    // A secret sent with a profile method plays no part; the profile's own credentials from the
    // credentials file connect.
    Value account = ok_of(create(create_input(
        Value::object({{"type", "profile"}, {"profileName", "dev"}}), "ignored secret")));
    EXPECT_EQ(text_of(account, "status"), "connected");
    EXPECT_EQ(text_of(account, "callerArn"), user.arn);
    auto identity = logged("GetCallerIdentity");
    ASSERT_EQ(identity.size(), 1u);
    // The STS request's credential scope names us-east-1, not the profile's eu-west-1.
    EXPECT_NE(
        text_of(*identity[0].find("headers"), "authorization").find("/us-east-1/sts/aws4_request"),
        std::string::npos);

    // A line outside any section makes the config unreadable. The listing then fails with a
    // validation error, not an empty list.
    write_file("aws-config", "this line is no section\n");
    Value broken = call("profiles_list");
    EXPECT_EQ(code_of(broken), "validation");
    EXPECT_TRUE(message_of(broken).as_string().starts_with("Could not read AWS profile files: "))
        << json::write(broken);
}

// Profiles a and b each name the other as source_profile. The create is refused with a message
// that names the starting profile at both ends, the account is stored with that message, and
// nothing is sent.
TEST_F(AccountCommands, ALoopingProfileChainIsRefusedBeforeAnythingIsSent) {
    write_file("aws-config",
               "[profile a]\nrole_arn = arn:aws:iam::123456789012:role/r\nsource_profile = b\n"
               "[profile b]\nrole_arn = arn:aws:iam::123456789012:role/r\nsource_profile = a\n");
    Value answer = create(create_input(Value::object({{"type", "profile"}, {"profileName", "a"}})));
    const std::string text = "The source_profile chain of profile 'a' loops back to profile 'a'.";
    EXPECT_EQ(json::write(*answer.find("err")),
              json::write(Value::object({{"code", "validation"}, {"message", text}})));
    EXPECT_EQ(text_of(ok_of(call("accounts_list")).items().at(0), "statusMessage"), text);
    EXPECT_EQ(log_size(), 0u);
}

// Runs one account through update, disconnect and remove. Each command must then answer a fixed
// not_found error for the removed id.
TEST_F(AccountCommands, UpdateDisconnectRemove) {
    const MotoUser user = make_moto_user("lifecycle", true);
    Value account = ok_of(create(create_input(access_key_method(user.key_id), user.secret)));
    const std::string id = text_of(account, "id");
    auto update = [&](Value input) {
        return call("account_update", Value::object({{"id", id}, {"input", std::move(input)}}));
    };
    // With both fields bad, update reports the region, whereas create reports the display name
    // first.
    Value both_bad = update(Value::object(
        {{"displayName", " "}, {"region", "Nowhere"}, {"workspaceId", workspace_id}}));
    EXPECT_EQ(message_of(both_bad), Value("'Nowhere' is not a valid AWS region identifier."));
    EXPECT_EQ(message_of(update(Value::object(
                  {{"displayName", " "}, {"region", "eu-west-1"}, {"workspaceId", workspace_id}}))),
              Value("Give the account a display name."));
    EXPECT_EQ(code_of(update(Value::object(
                  {{"displayName", "x"}, {"region", "eu-west-1"}, {"workspaceId", "nope"}}))),
              "not_found");

    // Update trims the display name and turns whitespace-only notes into null. It does not
    // reconnect: the status and permission checks stay as they were.
    Value updated = ok_of(update(Value::object({{"displayName", "  Renamed  "},
                                                {"region", "eu-west-1"},
                                                {"notes", "   "},
                                                {"workspaceId", workspace_id}})));
    EXPECT_EQ(text_of(updated, "displayName"), "Renamed");
    EXPECT_EQ(text_of(updated, "region"), "eu-west-1");
    EXPECT_EQ(text_of(updated, "notes"), "<null>");
    EXPECT_EQ(text_of(updated, "status"), "connected");
    EXPECT_EQ(*updated.find("permissionChecks"), *account.find("permissionChecks"));

    // Disconnect clears the status message but keeps the caller ARN. Its audit event targets the
    // current display name.
    Value disconnected = ok_of(call("account_disconnect", Value::object({{"id", id}})));
    EXPECT_EQ(text_of(disconnected, "status"), "disconnected");
    EXPECT_EQ(text_of(disconnected, "statusMessage"), "<null>");
    EXPECT_EQ(text_of(disconnected, "callerArn"), user.arn);
    auto disconnects = audit("account.disconnected");
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(text_of(disconnects[0], "awsAccountId"), kMotoAccount);
    EXPECT_EQ(text_of(disconnects[0], "target"), "Renamed");

    // Remove answers null on success and audits once with the account and workspace ids.
    EXPECT_TRUE(ok_of(call("account_remove", Value::object({{"id", id}}))).is_null());
    EXPECT_EQ(ok_of(call("accounts_list")).items().size(), 0u);
    auto removed = audit("account.removed");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(text_of(removed[0], "awsAccountId"), kMotoAccount);
    EXPECT_EQ(text_of(removed[0], "workspaceId"), workspace_id);

    // After removal, disconnect, remove, update and connect all answer exactly this error for the
    // id.
    const std::string unknown = R"({"code":"not_found","message":"AWS account not found"})";
    EXPECT_EQ(json::write(*call("account_disconnect", Value::object({{"id", id}})).find("err")),
              unknown);
    EXPECT_EQ(json::write(*call("account_remove", Value::object({{"id", id}})).find("err")),
              unknown);
    EXPECT_EQ(json::write(*update(Value::object({{"displayName", "x"},
                                                 {"region", "eu-west-1"},
                                                 {"workspaceId", workspace_id}}))
                               .find("err")),
              unknown);
    EXPECT_EQ(json::write(*call("account_connect", Value::object({{"id", id}})).find("err")),
              unknown);
}

// A garbage GetCallerIdentity reply without a status gives the same unreadable-response error as
// the 403 one. The driver is then restarted against an unused loopback port, and the connect fails
// with DispatchFailure.
TEST_F(AccountCommands, TransportFailuresAnswerTheirEnvelopes) {
    const MotoUser user = make_moto_user("transport", true);
    AwsFake::instance().control(Value::object(
        {{"faults",
          Value::array({Value::object({{"op", "GetCallerIdentity"}, {"kind", "garbage"}})})}}));
    Value garbled = create(create_input(access_key_method(user.key_id), user.secret, "Garbled"));
    const std::string unreadable =
        "AWS error (ResponseError): Verifying identity with STS: AWS returned an unreadable "
        "response";
    EXPECT_EQ(json::write(*garbled.find("err")),
              json::write(Value::object(
                  {{"code", "aws"}, {"message", unreadable}, {"aws_code", "ResponseError"}})));
    // The failed create still stored an account; the reconnect below uses its id.
    const std::string id = text_of(ok_of(call("accounts_list")).items().at(0), "id");

    // The port comes from free_loopback_port and the driver is restarted on it. The expected error
    // shows that the connection attempt fails at the network level.
    start_driver("http://127.0.0.1:" + std::to_string(orvane::testing::free_loopback_port()));
    Value closed = call("account_connect", Value::object({{"id", id}}));
    const std::string refused =
        "AWS error (DispatchFailure): Verifying identity with STS: network or I/O failure. Check "
        "your network connection.";
    EXPECT_EQ(json::write(*closed.find("err")),
              json::write(Value::object(
                  {{"code", "aws"}, {"message", refused}, {"aws_code", "DispatchFailure"}})));
    Value after = ok_of(call("accounts_list")).items().at(0);
    EXPECT_EQ(text_of(after, "status"), "error");
    EXPECT_EQ(text_of(after, "statusMessage"), refused);
}

// The table has eight rows in a fixed order. Each row's first member is "feature", which fixes the
// key order in the written JSON. Each row's action count is checked, and the policy-lint row is
// compared exactly.
TEST_F(AccountCommands, PermissionRequirementsTable) {
    Value rows = ok_of(call("permission_requirements"));
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"Discover S3 buckets", 2},
        {"Generate credentials", 6},
        {"Edit permissions", 4},
        {"Key lifecycle", 4},
        {"Delete IAM users", 6},
        {"Permission boundaries", 1},
        {"Verify access (policy lint)", 2},
        {"CloudTrail activity", 1}};
    ASSERT_EQ(rows.items().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rows.items()[i].members().at(0).first, "feature");
        EXPECT_EQ(text_of(rows.items()[i], "feature"), expected[i].first);
        EXPECT_EQ(rows.items()[i].find("actions")->items().size(), expected[i].second);
    }
    EXPECT_EQ(
        json::write(rows.items()[6]),
        R"x({"feature":"Verify access (policy lint)","actions":["iam:SimulatePrincipalPolicy","s3:GetBucketPolicy"]})x");
}

}  // namespace
}  // namespace orvane::accounts_test
