/*
 * Runs the device-code sign-in with IAM Identity Center and keeps each pending sign-in in a
 * locked, shared map keyed by a random flow id. start_sso_device_flow registers a client, starts
 * device authorization and stores the flow. sso_poll copies what it needs under the lock, makes
 * one CreateToken call unlocked, then relocks to store the token. take_sso_flow removes a flow for
 * completion or cancel. Times come from an injected clock.
 */
#include "accounts/sso_flow.hpp"

#include <chrono>
#include <limits>

#include "accounts/account_session.hpp"
#include "accounts/accounts_commands.hpp"
#include "app/platform.hpp"
#include "aws/aws_errors.hpp"
#include "aws/sso.hpp"
#include "aws/url.hpp"
#include "base/random.hpp"

namespace orvane::accounts {

namespace {

// AWS sends 32-bit durations; the sum is kept in range whatever arrives.
std::int64_t add_seconds(std::int64_t base, std::int64_t seconds) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // Example: base = kMax - 5 with seconds = 10 returns kMax instead of wrapping. The mirror test
    // caps a sum below the range at kMin.
    if (seconds > 0 && base > kMax - seconds)
        return kMax;
    if (seconds < 0 && base < kMin - seconds)
        return kMin;
    return base + seconds;
}

std::int32_t clamp_interval(std::optional<std::int64_t> interval) {
    const std::int64_t value = interval.value_or(0);
    // Absent, zero, negative and 1 all become 1 second. Larger values pass through up to the int32
    // maximum, so 5 stays 5.
    if (value <= 1)
        return 1;
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

// Fields that AWS leaves out become empty values instead of errors.
std::string text_or_empty(std::optional<std::string> text) {
    return text ? std::move(*text) : std::string();
}
SecretString secret_or_empty(std::optional<SecretString> text) {
    return text ? std::move(*text) : SecretString();
}

// What a poll needs of the flow, copied out so that no lock is held across the call.
struct PollView {
    std::string sso_region;
    std::string client_id;
    SecretString client_secret;
    SecretString device_code;
    bool authorized = false;
    std::int64_t expires_at = 0;
};

// Copies, not moves, the secrets, so the flow stays whole for later polls. The lock ends when this
// returns.
Result<PollView> copy_for_poll(Guarded<app::SsoFlows>& flows, std::string_view flow_id) {
    auto map = flows.lock();
    if (!map)
        return AppError::sso_state_poisoned();
    auto found = (*map)->find(std::string(flow_id));
    if (found == (*map)->end())
        return sso_flow_expired();
    const aws::SsoFlow& flow = *found->second;
    return PollView{flow.sso_region,
                    flow.client_id,
                    flow.client_secret,
                    flow.device_code,
                    flow.access_token.has_value(),
                    flow.expires_at};
}

}  // namespace

std::int64_t wall_unix_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

AppError sso_flow_expired() {
    return AppError::not_found("This sign-in flow has expired. Start again.");
}

Result<SsoDeviceAuthorization> start_sso_device_flow(Guarded<app::SsoFlows>& flows,
                                                     std::string_view start_url,
                                                     std::string_view sso_region,
                                                     const UnixClock& now) {
    // The parsed form serves only the scheme check: AWS gets the text as typed.
    const auto parsed = aws::parse_url(start_url);
    if (!parsed)
        return validation_error("The start URL is not a valid URL.");
    if (parsed->scheme != "https")
        return validation_error("The IAM Identity Center start URL must use https.");
    ORVANE_TRY(validate_region(sso_region));

    aws::SsoOidcClient oidc(region_config(std::string(sso_region)));
    ORVANE_TRY_ASSIGN(aws::RegisterClientResponse registration,
                      aws::labelled("Registering with IAM Identity Center",
                                    oidc.register_client({std::string(kSsoClientName),
                                                          std::string(kSsoClientType),
                                                          {std::string(kSsoScope)}})));
    auto flow = std::make_unique<aws::SsoFlow>();
    flow->start_url = std::string(start_url);
    flow->sso_region = std::string(sso_region);
    // Client fields that AWS omits are stored empty, and a missing secret expiry becomes 0.
    flow->client_id = text_or_empty(std::move(registration.client_id));
    flow->client_secret = secret_or_empty(std::move(registration.client_secret));
    flow->client_secret_expires_at = registration.client_secret_expires_at.value_or(0);

    ORVANE_TRY_ASSIGN(aws::StartDeviceAuthorizationResponse device,
                      aws::labelled("Starting device authorization",
                                    oidc.start_device_authorization(
                                        {flow->client_id, flow->client_secret, flow->start_url})));
    // The flow id is made only after both AWS calls succeed, so a failure stores nothing.
    ORVANE_TRY_ASSIGN(std::string flow_id, random::uuid_v4());

    const std::int64_t expires_in = device.expires_in.value_or(0);
    flow->device_code = secret_or_empty(std::move(device.device_code));
    // Example: now() = 1000 and expiresIn = 600 give expires_at 1600. A missing expiresIn gives
    // expires_at equal to now.
    flow->expires_at = add_seconds(now(), expires_in);
    flow->interval_secs = clamp_interval(device.interval);

    // The answer is built before the flow moves into the map, because it reads
    // flow->interval_secs. It reports the raw expires_in.
    SsoDeviceAuthorization answer{flow_id,
                                  text_or_empty(std::move(device.verification_uri)),
                                  text_or_empty(std::move(device.verification_uri_complete)),
                                  text_or_empty(std::move(device.user_code)),
                                  flow->interval_secs,
                                  expires_in};
    // A poisoned map keeps nothing; the first poll then reports the poisoned state.
    if (auto map = flows.lock())
        (**map)[flow_id] = std::move(flow);
    return answer;
}

std::unique_ptr<aws::SsoFlow> take_sso_flow(Guarded<app::SsoFlows>& flows,
                                            std::string_view flow_id) {
    auto map = flows.lock();
    if (!map)
        return nullptr;
    auto found = (*map)->find(std::string(flow_id));
    if (found == (*map)->end())
        return nullptr;
    // The pointer is moved out before erase, so the flow outlives its map entry and reaches the
    // caller.
    auto flow = std::move(found->second);
    (*map)->erase(found);
    return flow;
}

Result<SsoDeviceAuthorization> sso_start(app::AppState& state, app::Platform& platform,
                                         std::string_view start_url, std::string_view sso_region,
                                         const UnixClock& now) {
    if (!app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    ORVANE_TRY_ASSIGN(SsoDeviceAuthorization answer,
                      start_sso_device_flow(state.sso_flows, start_url, sso_region, now));
    // The complete address is preferred, and the plain one is used when AWS sent none. A failure
    // to open the browser is ignored; the caller still gets the address and code.
    const std::string& address = answer.verification_uri_complete.empty()
                                     ? answer.verification_uri
                                     : answer.verification_uri_complete;
    // Only a secure web address goes to the browser: the address comes from the network.
    if (address.starts_with("https://"))
        (void)platform.open_url(address);
    return answer;
}

Result<SsoPollStatus> sso_poll(Guarded<app::SsoFlows>& flows, std::string_view flow_id,
                               const UnixClock& now) {
    ORVANE_TRY_ASSIGN(PollView view, copy_for_poll(flows, flow_id));
    if (view.authorized)
        return SsoPollStatus::Authorized;
    // Example: with expires_at 1600, a poll at now() = 1600 still makes a request, while one at
    // 1601 reports expired with no network call.
    if (now() > view.expires_at)
        return SsoPollStatus::Expired;

    // One request per poll: the interface paces the polls, so the client must not resend.
    aws::ClientConfig config = region_config(view.sso_region);
    config.retry.max_attempts = 1;
    aws::SsoOidcClient oidc(std::move(config));
    auto token = oidc.create_token(
        {view.client_id, view.client_secret, std::string(kDeviceCodeGrant), view.device_code});
    if (!token.ok()) {
        // These three service codes are ordinary device-flow answers and map to statuses. Any
        // other failure becomes an error labelled with the step.
        const std::string& code = token.error().service_code();
        if (code == "AuthorizationPendingException")
            return SsoPollStatus::Pending;
        if (code == "SlowDownException")
            return SsoPollStatus::SlowDown;
        if (code == "ExpiredTokenException")
            return SsoPollStatus::Expired;
        return aws::map_aws_failure("Completing IAM Identity Center sign-in",
                                    std::move(token).error());
    }
    // The time is taken once the token has arrived, so its expiry counts from the answer rather
    // than from the request.
    const std::int64_t granted_at = now();
    auto map = flows.lock();
    if (!map)
        return AppError::sso_state_poisoned();
    // The lock was released during the request, so the flow may have been cancelled or completed
    // meanwhile. In that case the new token is dropped and the expired error is returned.
    auto found = (*map)->find(std::string(flow_id));
    if (found == (*map)->end())
        return sso_flow_expired();
    aws::SsoFlow& flow = *found->second;
    flow.access_token = secret_or_empty(std::move(token->access_token));
    flow.token_expires_at = add_seconds(granted_at, token->expires_in.value_or(0));
    return SsoPollStatus::Authorized;
}

void sso_cancel(Guarded<app::SsoFlows>& flows, std::string_view flow_id) {
    // The returned flow is discarded at once, which destroys it. An unknown id or a poisoned lock
    // does nothing.
    take_sso_flow(flows, flow_id);
}

}  // namespace orvane::accounts
