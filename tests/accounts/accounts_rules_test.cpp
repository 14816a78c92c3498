// The pure rules of the account features: the probe's principal and answer, root detection,
// the expiry margin of cached sessions, failure statuses, regions, connect options and the
// kinds and order of local profiles.

#include <gtest/gtest.h>

#include "accounts/account_connect.hpp"
#include "accounts/account_session.hpp"
#include "accounts/accounts_commands.hpp"
#include "accounts/identity.hpp"
#include "accounts/profiles.hpp"

namespace orvane::accounts {
namespace {

using namespace std::chrono_literals;

TEST(AccountRules, SimulationPrincipal) {
    struct Case {
        const char* arn;
        std::optional<std::string> principal;
    };
    const Case cases[] = {
        {"arn:aws:sts::123456789012:assumed-role/Admin/session",
         "arn:aws:iam::123456789012:role/Admin"},
        {"arn:aws-cn:sts::123456789012:assumed-role/Admin",
         "arn:aws-cn:iam::123456789012:role/Admin"},
        {"arn:aws:iam::123456789012:role/ops/Admin", "arn:aws:iam::123456789012:role/ops/Admin"},
        {"arn:aws:iam::123456789012:user/alice", "arn:aws:iam::123456789012:user/alice"},
        {"arn:aws:iam::123456789012:user/a:b", "arn:aws:iam::123456789012:user/a:b"},
        {"arn:aws:iam::123456789012:root", std::nullopt},
        {"arn:aws:sts::123456789012:federated-user/bob", std::nullopt},
        {"arn:aws:iam::123456789012:user", std::nullopt},
        {"arn:aws:iam:123456789012:user/alice", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(simulation_principal_arn(c.arn), c.principal) << c.arn;
}

TEST(AccountRules, RootArn) {
    EXPECT_TRUE(is_root_arn("arn:aws:iam::123456789012:root"));
    EXPECT_TRUE(is_root_arn(":root"));
    EXPECT_FALSE(is_root_arn("arn:aws:iam::123456789012:user/root"));
    EXPECT_FALSE(is_root_arn(""));
}

TEST(AccountRules, ProbeAnswerOrderAndUnmatchedActions) {
    std::vector<aws::iam::EvaluationResult> results;
    // The answer in reverse table order, missing two actions, with an unknown decision word.
    for (std::size_t i = kProbeActions.size(); i-- > 2;) {
        aws::iam::EvaluationResult r;
        r.eval_action_name = std::string(kProbeActions[i]);
        r.eval_decision = i == 5 ? "allowed" : (i == 6 ? "somethingNew" : "implicitDeny");
        results.push_back(r);
    }
    auto checks = probe_checks(&results);
    ASSERT_EQ(checks.size(), 27u);
    EXPECT_EQ(checks[0].action, kProbeActions[26]);
    EXPECT_EQ(checks[24].action, kProbeActions[2]);
    EXPECT_EQ(checks[21].decision, store::PermissionDecision::Allowed);  // action 5
    EXPECT_EQ(checks[20].decision, store::PermissionDecision::Denied);   // action 6: unknown word
    EXPECT_EQ(checks[22].decision, store::PermissionDecision::Denied);
    EXPECT_EQ(checks[25], (store::PermissionCheck{std::string(kProbeActions[0]),
                                                  store::PermissionDecision::Unknown}));
    EXPECT_EQ(checks[26], (store::PermissionCheck{std::string(kProbeActions[1]),
                                                  store::PermissionDecision::Unknown}));

    const std::vector<aws::iam::EvaluationResult> none;
    for (const auto* answer :
         {&none, static_cast<const std::vector<aws::iam::EvaluationResult>*>(nullptr)}) {
        auto unknown = probe_checks(answer);
        ASSERT_EQ(unknown.size(), 27u);
        for (std::size_t i = 0; i < unknown.size(); ++i)
            EXPECT_EQ(unknown[i], (store::PermissionCheck{std::string(kProbeActions[i]),
                                                          store::PermissionDecision::Unknown}));
    }
}

TEST(AccountRules, CachedSessionsStopSixtySecondsBeforeExpiry) {
    const auto now = std::chrono::system_clock::now();
    aws::AccountSession session;
    EXPECT_TRUE(session_is_fresh(session, now));
    session.expires_at = now + 60s;
    EXPECT_FALSE(session_is_fresh(session, now));
    session.expires_at = now + 61s;
    EXPECT_TRUE(session_is_fresh(session, now));

    Guarded<app::SessionCache> cache;
    session.expires_at = std::chrono::system_clock::now() + 30s;
    cache_session(cache, "stale", session);
    session.expires_at.reset();
    cache_session(cache, "open", session);
    EXPECT_FALSE(cached_session(cache, "stale").has_value());
    EXPECT_TRUE(cached_session(cache, "open").has_value());
    EXPECT_EQ((*cache.lock())->size(), 2u);  // a stale entry stays until replaced or forgotten
    app::forget_session(cache, "stale");
    EXPECT_EQ((*cache.lock())->size(), 1u);
    cache.poison_for_test();
    EXPECT_FALSE(cached_session(cache, "open").has_value());
    app::forget_session(cache, "open");
}

TEST(AccountRules, ConnectFailureStatus) {
    using S = store::AccountStatus;
    EXPECT_EQ(connect_failure_status(AppError::aws_access_denied("ExpiredToken", "x")), S::Expired);
    EXPECT_EQ(connect_failure_status(AppError::aws("ExpiredTokenException", "x")), S::Expired);
    EXPECT_EQ(connect_failure_status(AppError::aws("SsoSessionExpired", "x")), S::Expired);
    EXPECT_EQ(connect_failure_status(AppError::aws_access_denied("AccessDenied", "x")), S::Error);
    EXPECT_EQ(connect_failure_status(AppError::validation("ExpiredToken")), S::Error);
    EXPECT_EQ(connect_failure_status(AppError::vault_locked()), S::Error);
}

TEST(AccountRules, Regions) {
    for (std::string ok : {std::string(32, 'a'), std::string("us-east-1"), std::string("1")})
        EXPECT_TRUE(validate_region(ok).ok()) << ok;
    for (std::string bad : {std::string(33, 'a'), std::string(""), std::string("Us-east-1"),
                            std::string("us_east_1"), std::string(" us-east-1")}) {
        auto checked = validate_region(bad);
        ASSERT_FALSE(checked.ok()) << bad;
        EXPECT_EQ(checked.error(),
                  AppError::validation("'" + bad + "' is not a valid AWS region identifier."));
    }
}

TEST(AccountRules, ConnectOptionsForms) {
    struct Case {
        const char* text;
        std::optional<std::string> code;
        bool ok;
    };
    const Case cases[] = {
        {R"({"mfaTokenCode":" 123456 "})", " 123456 ", true},
        {R"({"mfaTokenCode":null,"other":1})", std::nullopt, true},
        {R"({})", std::nullopt, true},
        {R"(["654321"])", "654321", true},
        {R"([null])", std::nullopt, true},
        {R"({"mfaTokenCode":"1","mfaTokenCode":"2"})", std::nullopt, false},
        {R"({"mfaTokenCode":5})", std::nullopt, false},
    };
    for (const auto& c : cases) {
        ConnectOptions options;
        auto error = json::read_text(c.text, options);
        EXPECT_EQ(!error.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(options.mfa_token_code, c.code) << c.text;
        }
    }
}

TEST(AccountRules, ProfileKindsAndByteOrder) {
    struct Case {
        aws::ProfileProperties properties;
        const char* kind;
    };
    const Case cases[] = {
        {{{"sso_start_url", ""}, {"role_arn", "r"}}, "sso"},
        {{{"sso_session", "s"}}, "sso"},
        {{{"role_arn", "r"}, {"aws_access_key_id", "k"}}, "assume_role"},
        {{{"credential_process", "c"}, {"aws_access_key_id", "k"}}, "credential_process"},
        {{{"aws_access_key_id", "k"}}, "access_key"},
        {{{"region", "eu-west-1"}}, "other"},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_profiles("p", c.properties).kind, c.kind);
    EXPECT_EQ(classify_profiles("p", {{"region", "eu-west-1"}}).region,
              std::optional<std::string>("eu-west-1"));
    EXPECT_EQ(classify_profiles("p", {}).region, std::nullopt);

    std::vector<AwsProfileEntry> entries;
    for (const char* name : {"dev", "\xc3\xa9t\xc3\xa9", "Prod", "de", "dev-ops"})
        entries.push_back({name, std::nullopt, "other"});
    sort_profiles_by_name(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Prod", "de", "dev", "dev-ops", "\xc3\xa9t\xc3\xa9"}));
}

}  // namespace
}  // namespace orvane::accounts
