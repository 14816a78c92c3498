// The pending sign-in map in process, with a clock the test sets: the expiry boundary of a
// device authorization, the token's expiry, the flow left alone by slow-down, a poisoned map,
// and a token granted after the flow was dropped.

#include "accounts/sso_flow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "accounts_test_bed.hpp"
#include "support/test_db.hpp"

namespace orvane::accounts_test {
namespace {

using namespace std::chrono_literals;

// The start URL every flow in this file is opened with; StartStoresTheWholeFlow checks that it is
// stored exactly as given.
constexpr std::string_view kStartUrl = "https://my-portal.awsapps.com/start";

// Each test drives a fresh in-memory app state's sso_flows map directly rather than through the
// command driver, so it can pick the clock and look inside a stored flow.
class PendingSignIns : public ::testing::Test {
  protected:
    void SetUp() override {
        // The AwsFake server must be up before anything else, and reset runs before the
        // environment is set so that controls and logged requests from an earlier test do not leak
        // in. The endpoint variable sends the AWS client to that server, and a single attempt
        // keeps client retries out of the request log.
        ASSERT_TRUE(AwsFake::instance().running()) << AwsFake::instance().error();
        AwsFake::instance().reset();
        ::setenv("AWS_ENDPOINT_URL", AwsFake::instance().endpoint().c_str(), 1);
        ::setenv("AWS_MAX_ATTEMPTS", "1", 1);
        state = orvane::testing::memory_state();
    }

    // Starts a flow at the fixed second `at`. On failure it records a nonfatal failure and returns
    // an empty id, so a later inspect stops the test at its ASSERT_NE instead of reading a missing
    // flow.
    std::string start(std::int64_t at) {
        auto answer =
            accounts::start_sso_device_flow(state->sso_flows, kStartUrl, "eu-west-1", clock_at(at));
        EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : app_error_display(answer.error()));
        return answer.ok() ? answer->flow_id : "";
    }

    // A clock that answers the same second on every call, so expiry comparisons are exact. For
    // example, clock_at(1'600) is the last second a 600-second authorization started at 1'000
    // still counts as live.
    accounts::UnixClock clock_at(std::int64_t at) {
        return [at] { return at; };
    }

    // A copy of the flow's public fields, taken under the lock.
    template <typename F>
    void inspect(const std::string& flow_id, F&& look) {
        // The lock guard lives until inspect returns, so look runs while the lock is held. A lock
        // that fails, or an id that is not in the map, ends the test through the ASSERTs.
        auto map = state->sso_flows.lock();
        ASSERT_TRUE(map);
        auto found = (*map)->find(flow_id);
        ASSERT_NE(found, (*map)->end());
        look(*found->second);
    }

    // Sets the device state the AWS fake reports to the next CreateToken. The tests use pending,
    // slow_down, approved, expired and denied.
    void device(const char* value) {
        AwsFake::instance().control(Value::object({{"device", value}}));
    }

    std::unique_ptr<app::AppState> state;
};

// With expiresIn 900 and a start at second 1'000, expires_at is 1'000 + 900 = 1'900. The client
// secret's expiry is kept as the registration answered it, not computed from the test clock, and
// both token fields stay empty until the flow is authorized.
TEST_F(PendingSignIns, StartStoresTheWholeFlow) {
    AwsFake::instance().control(Value::object(
        {{"device_authorization", Value::object({{"interval", 5}, {"expiresIn", 900}})}}));
    const std::string id = start(1'000);
    inspect(id, [](const aws::SsoFlow& flow) {
        EXPECT_EQ(flow.start_url, kStartUrl);
        EXPECT_EQ(flow.sso_region, "eu-west-1");
        EXPECT_EQ(flow.client_id, "fake-client-id");
        EXPECT_EQ(flow.client_secret.view(), "fake-client-secret");
        EXPECT_EQ(flow.client_secret_expires_at, 1707776000);
        EXPECT_EQ(flow.device_code.view(), "fake-device-code");
        EXPECT_EQ(flow.expires_at, 1'900);
        EXPECT_EQ(flow.interval_secs, 5);
        EXPECT_FALSE(flow.access_token);
        EXPECT_FALSE(flow.token_expires_at);
    });
    // Slow-down is the interface's business: the stored interval stays.
    device("slow_down");
    auto polled = accounts::sso_poll(state->sso_flows, id, clock_at(1'001));
    ASSERT_TRUE(polled.ok());
    EXPECT_EQ(*polled, accounts::SsoPollStatus::SlowDown);
    inspect(id, [](const aws::SsoFlow& flow) { EXPECT_EQ(flow.interval_secs, 5); });
}

// The log is not reset between steps, so the counts are cumulative. At 1'599 and 1'600 the poll
// still sends CreateToken (counts 1 and 2). From 1'601 on it answers Expired without a request,
// because expires_at is 1'000 + 600 = 1'600 and the boundary second is inclusive.
TEST_F(PendingSignIns, PollGoesOutUntilTheExpirySecondAndNotAfter) {
    const std::string id = start(1'000);  // expiresIn 600
    device("pending");
    struct Step {
        std::int64_t at;
        accounts::SsoPollStatus status;
        std::size_t create_tokens;
    };
    for (const Step& step : {Step{1'599, accounts::SsoPollStatus::Pending, 1},
                             Step{1'600, accounts::SsoPollStatus::Pending, 2},
                             Step{1'601, accounts::SsoPollStatus::Expired, 2},
                             Step{5'000, accounts::SsoPollStatus::Expired, 2}}) {
        auto polled = accounts::sso_poll(state->sso_flows, id, clock_at(step.at));
        ASSERT_TRUE(polled.ok()) << step.at;
        EXPECT_EQ(*polled, step.status) << step.at;
        EXPECT_EQ(logged_count("CreateToken"), step.create_tokens) << step.at;
    }
    // An expired flow stays until it is taken.
    EXPECT_NE(accounts::take_sso_flow(state->sso_flows, id), nullptr);
    // take_sso_flow removes what it returns, so taking the same id a second time finds nothing.
    EXPECT_EQ(accounts::take_sso_flow(state->sso_flows, id), nullptr);
}

// The poll's clock reads 1'200 and the token lasts 3'600 seconds, so token_expires_at is 1'200 +
// 3'600 = 4'800. expires_at keeps the device authorization's 1'600.
TEST_F(PendingSignIns, GrantedTokenExpiresFromTheTimeAfterTheCall) {
    AwsFake::instance().control(Value::object({{"token_expires_in", 3600}}));
    const std::string id = start(1'000);
    device("approved");
    auto polled = accounts::sso_poll(state->sso_flows, id, clock_at(1'200));
    ASSERT_TRUE(polled.ok());
    EXPECT_EQ(*polled, accounts::SsoPollStatus::Authorized);
    inspect(id, [](const aws::SsoFlow& flow) {
        ASSERT_TRUE(flow.access_token);
        EXPECT_EQ(flow.access_token->view(), "portal-token");
        EXPECT_EQ(flow.token_expires_at, std::optional<std::int64_t>(4'800));
        EXPECT_EQ(flow.expires_at, 1'600);
    });
    // Authorized answers need no request, even long after the device authorization lapsed.
    device("expired");
    // Second 99'999 is far past expires_at 1'600, and the device now reports expired, yet the
    // answer is Authorized and the CreateToken count stays at 1.
    auto later = accounts::sso_poll(state->sso_flows, id, clock_at(99'999));
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(*later, accounts::SsoPollStatus::Authorized);
    EXPECT_EQ(logged_count("CreateToken"), 1u);
}

// For each way of dropping the flow, CreateToken is held back by a timeout fault while the main
// thread waits for the request to appear in the log. The flow is then dropped mid-request. The
// poll must fail with the expired message and leave the map empty, so the late token is not stored
// anywhere.
TEST_F(PendingSignIns, TokenGrantedAfterTheFlowWasDroppedIsDiscarded) {
    using Dropper = std::function<void(app::AppState&, const std::string&)>;
    const std::vector<std::pair<const char*, Dropper>> droppers = {
        {"cancel",
         [](app::AppState& s, const std::string& id) { accounts::sso_cancel(s.sso_flows, id); }},
        {"vault lock",
         [](app::AppState& s, const std::string&) { app::lock_vault(s, app::LockReason::Manual); }},
    };
    for (const auto& [what, drop] : droppers) {
        // Each round resets the log so the wait loop sees only this round's CreateToken.
        AwsFake::instance().reset();
        // The poller uses sso_poll's default clock, so the flow is started at the wall-clock
        // second; a fixed second would already have expired.
        const std::string id = start(accounts::wall_unix_seconds());
        device("approved");
        AwsFake::instance().control(Value::object(
            {{"faults", Value::array({Value::object(
                            {{"op", "CreateToken"}, {"kind", "timeout"}, {"delay", 1}})})}}));
        std::optional<Result<accounts::SsoPollStatus>> polled;
        std::thread poller([&] { polled.emplace(accounts::sso_poll(state->sso_flows, id)); });
        while (logged_count("CreateToken") == 0) std::this_thread::sleep_for(10ms);
        drop(*state, id);
        poller.join();
        ASSERT_TRUE(polled && !polled->ok()) << what;
        EXPECT_EQ(app_error_display(polled->error()), "This sign-in flow has expired. Start again.")
            << what;
        EXPECT_EQ((*state->sso_flows.lock())->size(), 0u) << what;
    }
}

// Three 503 answers are queued, enough for the client's default retries to show up in the log.
// Exactly one logged CreateToken shows that the poll path does not resend.
TEST_F(PendingSignIns, AFailedPollIsNotResent) {
    ::unsetenv("AWS_MAX_ATTEMPTS");  // the client's default resends throttled and 5xx answers
    const std::string id = start(accounts::wall_unix_seconds());
    AwsFake::instance().control(
        Value::object({{"faults", Value::array({Value::object({{"op", "CreateToken"},
                                                               {"kind", "error"},
                                                               {"status", 503},
                                                               {"code", "InternalServerException"},
                                                               {"times", 3}})})}}));
    auto polled = accounts::sso_poll(state->sso_flows, id);
    ASSERT_FALSE(polled.ok());
    EXPECT_EQ(polled.error().text(), "InternalServerException");
    EXPECT_EQ(logged_count("CreateToken"), 1u);
}

// On a poisoned map, start still calls AWS and hands back a flow id, but the flow is never kept.
// The poll fails as internal, take finds nothing, cancel returns quietly, and no CreateToken is
// sent.
TEST_F(PendingSignIns, PoisonedMapAnswersStartButKeepsNothing) {
    state->sso_flows.poison_for_test();
    auto started = accounts::start_sso_device_flow(state->sso_flows, kStartUrl, "eu-west-1");
    ASSERT_TRUE(started.ok());
    EXPECT_EQ(logged_count("StartDeviceAuthorization"), 1u);
    auto polled = accounts::sso_poll(state->sso_flows, started->flow_id);
    ASSERT_FALSE(polled.ok());
    EXPECT_EQ(polled.error(), AppError::internal("sso state poisoned"));
    EXPECT_EQ(accounts::take_sso_flow(state->sso_flows, started->flow_id), nullptr);
    accounts::sso_cancel(state->sso_flows, started->flow_id);
    EXPECT_EQ(logged_count("CreateToken"), 0u);
}

}  // namespace
}  // namespace orvane::accounts_test
