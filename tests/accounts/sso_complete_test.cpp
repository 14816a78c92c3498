// Finishing an IAM Identity Center sign-in through the command driver: the account and role
// listing with its paging, completion that creates or re-signs an account and connects it with
// role credentials moto accepts, the flow consumed by every completion, and a stored token that
// has already expired.

#include <gtest/gtest.h>

#include "accounts_test_bed.hpp"

namespace orvane::accounts_test {
namespace {

// The message every call on a consumed or unknown flow is expected to give.
constexpr std::string_view kExpired = "This sign-in flow has expired. Start again.";

// Without an err, this returns a string Value starting with <ok:, so an expected error that did
// not happen shows the whole answer in the mismatch.
Value error_of(const Value& answer) {
    const Value* err = answer.find("err");
    return err ? *err : Value("<ok: " + json::write(answer) + ">");
}

// Fixture for driving sso_start, sso_poll, sso_accounts and sso_complete through the driver while
// telling the fake what the portal answers.
class SsoCompletion : public AccountsBed {
  protected:
    // Starts a sign-in with eu-west-1 as the SSO region. When approve is set, the fake is told the
    // device was approved and one poll must report authorized; otherwise the flow is left pending.
    std::string flow(std::string_view start_url = "https://my-portal.awsapps.com/start",
                     bool approve = true) {
        Value started = ok_of(call(
            "sso_start", Value::object({{"startUrl", start_url}, {"ssoRegion", "eu-west-1"}})));
        const std::string id = text_of(started, "flowId");
        if (approve) {
            AwsFake::instance().control(Value::object({{"device", "approved"}}));
            EXPECT_EQ(json::write(ok_of(poll(id))), R"("authorized")");
        }
        return id;
    }
    Value poll(const std::string& id) { return call("sso_poll", Value::object({{"flowId", id}})); }
    Value accounts(const std::string& id) {
        return call("sso_accounts", Value::object({{"flowId", id}}));
    }
    Value complete(Value input) {
        return call("sso_complete", Value::object({{"input", std::move(input)}}));
    }
    // Default completion input: a display name with spaces around it to exercise trimming, region
    // eu-central-1, and role Admin in the moto account.
    Value input_for(const std::string& flow_id, std::string account = std::string(kMotoAccount)) {
        return Value::object({{"flowId", flow_id},
                              {"accountId", account},
                              {"workspaceId", workspace_id},
                              {"displayName", "  SSO Prod  "},
                              {"region", "eu-central-1"},
                              {"roleName", "Admin"}});
    }
    // The portal hands out the keys of a moto user for role Admin in the moto account.
    void portal_for(const MotoUser& user) {
        // Admin is also listed for 111122223333, so a completion can choose that account while the
        // credentials still belong to the moto user.
        AwsFake::instance().control(Value::object(
            {{"accounts", Value::array({Value::object({{"accountId", kMotoAccount}})})},
             {"roles", Value::object({{std::string(kMotoAccount),
                                       Value::array({Value::object({{"roleName", "Admin"}})})},
                                      {"111122223333",
                                       Value::array({Value::object({{"roleName", "Admin"}})})}})},
             {"role_credentials", Value::object({{"accessKeyId", user.key_id},
                                                 {"secretAccessKey", user.secret},
                                                 {"expiration", 4102444800000LL}})}}));
    }
    std::vector<Value> listed() { return ok_of(call("accounts_list")).items(); }
};

// Returns input with key replaced if present or appended if not; with(input_for(id), "region",
// "EU") keeps every other field and changes only region.
Value with(Value input, std::string_view key, Value value) {
    for (auto& [k, v] : input.members())
        if (k == key) {
            v = std::move(value);
            return input;
        }
    input.add(std::string(key), std::move(value));
    return input;
}

TEST_F(SsoCompletion, AccountsReadEveryPageAndEachAccountsRolesInTurn) {
    // With page_size 2 the four accounts come in two pages, and the three-role lists of 111 and
    // 333 each span two role pages.
    AwsFake::instance().control(Value::object(
        {{"page_size", 2},
         {"accounts",
          Value::array({Value::object({{"accountId", "111"},
                                       {"accountName", "dev"},
                                       {"emailAddress", "dev@example.com"}}),
                        Value::object({{"accountName", "no id"}}),
                        Value::object({{"accountId", "222"}}),
                        Value::object({{"accountId", "333"}, {"accountName", "ops"}})})},
         {"roles", Value::object({{"111", Value::array({Value::object({{"roleName", "Admin"}}),
                                                        Value::object({{"accountId", "111"}}),
                                                        Value::object({{"roleName", "Read"}})})},
                                  {"333", Value::array({Value::object({{"roleName", "A"}}),
                                                        Value::object({{"roleName", "B"}}),
                                                        Value::object({{"roleName", "C"}})})}})}}));
    const std::string id = flow();
    // Marks the log so that the requests made while starting and approving the flow are left out
    // below.
    const std::size_t earlier = log_size();
    // The account without an id and the role entry without roleName are left out, missing name and
    // email become null, and 222 gets an empty role list.
    const std::string expected =
        R"([{"accountId":"111","accountName":"dev","email":"dev@example.com","roles":["Admin","Read"]},)"
        R"({"accountId":"222","accountName":null,"email":null,"roles":[]},)"
        R"({"accountId":"333","accountName":"ops","email":null,"roles":["A","B","C"]}])";
    EXPECT_EQ(json::write(ok_of(accounts(id))), expected);

    std::vector<std::string> requests;
    const Value log = AwsFake::instance().log();
    for (std::size_t i = earlier; i < log.items().size(); ++i) {
        const Value& entry = log.items()[i];
        const std::string path = text_of(entry, "path");
        const auto account = path.find("account_id=");
        // 11 is the length of account_id=, and the three characters after it are the whole id for
        // the ids used here.
        requests.push_back(text_of(entry, "op") + (account == std::string::npos
                                                       ? ""
                                                       : " " + path.substr(account + 11, 3)));
        // Every listing request carries the portal's bearer token.
        EXPECT_EQ(text_of(*entry.find("headers"), "x-amz-sso_bearer_token"), "portal-token");
    }
    // Each page's accounts have their roles listed before the next page of accounts is requested:
    // 111 and 333 take two role requests each, 222 takes one.
    EXPECT_EQ(requests,
              (std::vector<std::string>{
                  "ListAccounts", "ListAccountRoles 111", "ListAccountRoles 111", "ListAccounts",
                  "ListAccountRoles 222", "ListAccountRoles 333", "ListAccountRoles 333"}));

    // The flow stays: listed again, then still authorized.
    EXPECT_EQ(json::write(ok_of(accounts(id))), expected);
    EXPECT_EQ(json::write(ok_of(poll(id))), R"("authorized")");
}

TEST_F(SsoCompletion, AccountsFailuresAreLabelledAndCollectNothing) {
    const std::string id = flow();
    // Once the portal token is rejected, the accounts listing fails with a label naming that step.
    AwsFake::instance().control(Value::object({{"valid_token", "another-token"}}));
    EXPECT_EQ(
        json::write(error_of(accounts(id))),
        R"({"code":"aws","message":"AWS error (UnauthorizedException): Listing IAM Identity )"
        R"(Center accounts: Session token not found or invalid","aws_code":"UnauthorizedException"})");
    // The token is accepted again, and ListAccountRoles now answers with a 429 error, so the label
    // names the roles step.
    AwsFake::instance().control(
        Value::object({{"valid_token", "portal-token"},
                       {"faults", Value::array({Value::object({{"op", "ListAccountRoles"},
                                                               {"kind", "error"},
                                                               {"status", 429},
                                                               {"code", "TooManyRequestsException"},
                                                               {"message", "slow"}})})}}));
    EXPECT_EQ(json::write(error_of(accounts(id))),
              R"({"code":"aws","message":"AWS error (TooManyRequestsException): Listing IAM )"
              R"(Identity Center roles: slow","aws_code":"TooManyRequestsException"})");

    // An unapproved flow fails as validation, and an unknown flow id fails as not_found with the
    // expired message.
    const std::string pending = flow("https://my-portal.awsapps.com/start", false);
    EXPECT_EQ(json::write(error_of(accounts(pending))),
              R"({"code":"validation","message":"The sign-in has not been approved yet."})");
    EXPECT_EQ(json::write(error_of(accounts("gone"))),
              R"({"code":"not_found","message":"This sign-in flow has expired. Start again."})");
}

TEST_F(SsoCompletion, NewAccountIsCreatedSignedAndConnected) {
    // The user has an allow-all policy and its keys are what the portal returns as role
    // credentials, so after connecting the caller ARN is this user's.
    const MotoUser user = make_moto_user("sso-role-user", true);
    portal_for(user);
    // The start URL is stored exactly as typed, mixed case included.
    const std::string typed = "HTTPS://My-Portal.awsapps.com/start";
    const std::string id = flow(typed);
    Value account = ok_of(complete(input_for(id)));
    const std::string account_pk = text_of(account, "id");
    EXPECT_EQ(text_of(account, "status"), "connected") << json::write(account);
    // The spaces around the name from input_for are trimmed.
    EXPECT_EQ(text_of(account, "displayName"), "SSO Prod");
    EXPECT_EQ(text_of(account, "region"), "eu-central-1");
    EXPECT_EQ(text_of(account, "workspaceId"), workspace_id);
    EXPECT_EQ(text_of(account, "accountId"), kMotoAccount);
    EXPECT_EQ(text_of(account, "callerArn"), user.arn);
    const Value& method = *account.find("authMethod");
    EXPECT_EQ(text_of(method, "type"), "sso");
    EXPECT_EQ(text_of(method, "startUrl"), typed);
    EXPECT_EQ(text_of(method, "ssoRegion"), "eu-west-1");
    EXPECT_EQ(text_of(method, "accountId"), kMotoAccount);
    EXPECT_EQ(text_of(method, "roleName"), "Admin");

    // Exactly one role-credentials request is made, sent with the portal token and for the chosen
    // account.
    auto fetched = logged("GetRoleCredentials");
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(text_of(*fetched[0].find("headers"), "x-amz-sso_bearer_token"), "portal-token");
    EXPECT_NE(text_of(fetched[0], "path").find("account_id=123456789012"), std::string::npos);
    EXPECT_EQ(audit("account.connected").size(), 1u);

    // The flow was consumed.
    for (const Value& answer : {poll(id), accounts(id), complete(input_for(id))})
        EXPECT_EQ(text_of(error_of(answer), "message"), kExpired);
    // The repeated completion neither added an account nor fetched credentials again.
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_EQ(logged_count("GetRoleCredentials"), 1u);
}

TEST_F(SsoCompletion, ReSigningReplacesOnlyTheSignInMethod) {
    const MotoUser user = make_moto_user("sso-resign-user", true);
    portal_for(user);
    const std::string pk =
        text_of(ok_of(complete(input_for(flow("https://first.awsapps.com/start")))), "id");
    const Value before = listed().at(0);

    // A bad region fails first and leaves the flow in place, even when re-signing.
    const std::string second = flow("https://second.awsapps.com/start");
    // Re-signing names pk; the blank name and unknown workspace are passed to show they have no
    // effect when an existing account is named.
    Value resign = with(with(with(input_for(second), "existingAccountId", pk), "displayName", " "),
                        "workspaceId", "not-a-workspace");
    // The invalid region fails before the flow is taken, so the same flow still polls as
    // authorized afterwards.
    EXPECT_EQ(text_of(error_of(complete(with(resign, "region", "EU"))), "message"),
              "'EU' is not a valid AWS region identifier.");
    EXPECT_EQ(json::write(ok_of(poll(second))), R"("authorized")");

    const std::size_t fetched = logged_count("GetRoleCredentials");
    // us-west-2 is a valid region, yet the record keeps its earlier region, name, workspace,
    // creation time and account; only the sign-in method changes.
    Value account = ok_of(complete(with(resign, "region", "us-west-2")));
    EXPECT_EQ(text_of(account, "id"), pk);
    EXPECT_EQ(text_of(account, "status"), "connected");
    for (const char* kept : {"displayName", "region", "workspaceId", "createdAt", "accountId"})
        EXPECT_EQ(text_of(account, kept), text_of(before, kept)) << kept;
    EXPECT_EQ(text_of(*account.find("authMethod"), "startUrl"), "https://second.awsapps.com/start");
    // One more credentials fetch for the re-sign, and still a single account record.
    EXPECT_EQ(logged_count("GetRoleCredentials"), fetched + 1);
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_EQ(text_of(error_of(poll(second)), "message"), kExpired);
}

TEST_F(SsoCompletion, EveryFailureAfterTakingTheFlowLeavesItGone) {
    // Each case fails after the flow has been taken, so the poll that follows must report the flow
    // expired.
    struct Case {
        const char* what;
        bool approve;
        std::function<Value(Value)> input;
        std::string error;
    };
    // The blank-name case mixes a space, an ideographic space and a tab, so trimming must treat
    // all three as blank.
    const std::vector<Case> cases = {
        {"not approved", false, [](Value v) { return v; },
         R"({"code":"validation","message":"The sign-in has not been approved yet."})"},
        {"blank display name", true,
         [](Value v) { return with(std::move(v), "displayName", " \u3000\t"); },
         R"({"code":"validation","message":"Give the account a display name."})"},
        {"unknown workspace", true,
         [](Value v) { return with(std::move(v), "workspaceId", "not-a-workspace"); },
         R"({"code":"not_found","message":"Workspace not found"})"},
        {"unknown account record", true,
         [](Value v) { return with(std::move(v), "existingAccountId", "not-an-account"); },
         R"({"code":"not_found","message":"AWS account not found"})"},
    };
    for (const auto& c : cases) {
        const std::string id = flow("https://my-portal.awsapps.com/start", c.approve);
        EXPECT_EQ(json::write(error_of(complete(c.input(input_for(id))))), c.error) << c.what;
        EXPECT_EQ(text_of(error_of(poll(id)), "message"), kExpired) << c.what;
    }
    // None of the failures created an account or fetched credentials.
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(logged_count("GetRoleCredentials"), 0u);

    const std::string id = flow();
    // With the vault locked the code is vault_locked even though the region is also invalid, so
    // the lock is reported before region validation.
    ok_of(call("vault_lock"));
    EXPECT_EQ(text_of(error_of(complete(with(input_for(id), "region", "EU"))), "code"),
              "vault_locked");
}

TEST_F(SsoCompletion, ConnectFailuresAreRecordedOnTheKeptRecord) {
    const MotoUser user = make_moto_user("sso-wrong-account", true);
    portal_for(user);
    // A token that lapsed before completion: no request is sent for it.
    AwsFake::instance().control(Value::object({{"token_expires_in", -10}}));
    const std::size_t identities = logged_count("GetCallerIdentity");
    Value expired = complete(input_for(flow()));
    EXPECT_EQ(
        json::write(error_of(expired)),
        R"({"code":"aws","message":"AWS error (SsoSessionExpired): The IAM Identity Center )"
        R"(session has expired. Sign in again to reconnect.","aws_code":"SsoSessionExpired"})");
    EXPECT_EQ(logged_count("GetRoleCredentials"), 0u);
    EXPECT_EQ(logged_count("GetCallerIdentity"), identities);

    // Credentials of another AWS account than the one chosen.
    AwsFake::instance().control(Value::object({{"token_expires_in", 3600}}));
    // The portal returns the moto user's keys, which belong to kMotoAccount, while completion
    // asked for 111122223333, so the ownership check fails and names both accounts.
    Value mixed = complete(input_for(flow(), "111122223333"));
    EXPECT_EQ(json::write(error_of(mixed)),
              R"({"code":"ownership","message":"Resource ownership check failed: IAM Identity )"
              R"(Center returned credentials for account 123456789012, expected 111122223333."})");

    // Both failed completions keep their records; statuses are sorted so the test does not depend
    // on listing order.
    auto records = listed();
    ASSERT_EQ(records.size(), 2u);
    std::vector<std::string> statuses;
    for (const auto& record : records) statuses.push_back(text_of(record, "status"));
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<std::string>{"error", "expired"}));
    // The test expects two account.connected events, one per completion, even though neither
    // connection succeeded.
    EXPECT_EQ(audit("account.connected").size(), 2u);
}

}  // namespace
}  // namespace orvane::accounts_test
