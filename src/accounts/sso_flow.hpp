#pragma once
// The IAM Identity Center device sign-in: sso_start (registration, device authorization, the
// browser), sso_poll (one CreateToken per call), sso_cancel, and the pending-sign-in map
// operations start_sso_device_flow and take_sso_flow.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "aws/session.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"

namespace orvane::app {
class Platform;
}  // namespace orvane::app

namespace orvane::accounts {

// The registration the program makes with SSO-OIDC.
inline constexpr std::string_view kSsoClientName = "orvane";
inline constexpr std::string_view kSsoClientType = "public";
inline constexpr std::string_view kSsoScope = "sso:account:access";
inline constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";

// What sso_start answers; the flow's secrets are not part of it.
struct SsoDeviceAuthorization {
    std::string flow_id;
    std::string verification_uri;
    std::string verification_uri_complete;
    std::string user_code;
    std::int32_t interval_secs = 1;
    std::int64_t expires_in_secs = 0;
};
constexpr auto describe(const SsoDeviceAuthorization*) {
    using A = SsoDeviceAuthorization;
    return json::record<A>("SsoDeviceAuthorization", json::field("flowId", &A::flow_id),
                           json::field("verificationUri", &A::verification_uri),
                           json::field("verificationUriComplete", &A::verification_uri_complete),
                           json::field("userCode", &A::user_code),
                           json::field("intervalSecs", &A::interval_secs),
                           json::field("expiresInSecs", &A::expires_in_secs));
}

// What sso_poll answers.
enum class SsoPollStatus { Pending, SlowDown, Authorized, Expired };
inline constexpr std::array<std::string_view, 4> kSsoPollWords = {"pending", "slow_down",
                                                                  "authorized", "expired"};
constexpr auto describe(const SsoPollStatus*) {
    return json::enumeration<SsoPollStatus>("SsoPollResult", kSsoPollWords);
}

// Whole seconds since the Unix epoch on the wall clock (0 before the epoch). The flow
// operations take it as a parameter so that tests can set the time.
using UnixClock = std::function<std::int64_t()>;
std::int64_t wall_unix_seconds();

// The error of every command given a flow id that is not (or no longer) in the map.
AppError sso_flow_expired();

// Validates the start URL (WHATWG parsing, https) and the region, registers with SSO-OIDC,
// starts the device authorization and stores the new pending flow. Nothing is stored on failure.
Result<SsoDeviceAuthorization> start_sso_device_flow(Guarded<app::SsoFlows>& flows,
                                                     std::string_view start_url,
                                                     std::string_view sso_region,
                                                     const UnixClock& now = wall_unix_seconds);

// Removes and hands over the flow; null when there is none or the map's lock is poisoned.
std::unique_ptr<aws::SsoFlow> take_sso_flow(Guarded<app::SsoFlows>& flows,
                                            std::string_view flow_id);

// sso_start: the vault check, start_sso_device_flow, and the verification address opened in
// the browser when it is an https address.
Result<SsoDeviceAuthorization> sso_start(app::AppState& state, app::Platform& platform,
                                         std::string_view start_url, std::string_view sso_region,
                                         const UnixClock& now = wall_unix_seconds);

// One poll: "authorized" without a request once a token is held, "expired" without a request
// after the device authorization lapsed, otherwise the answer of one CreateToken call.
Result<SsoPollStatus> sso_poll(Guarded<app::SsoFlows>& flows, std::string_view flow_id,
                               const UnixClock& now = wall_unix_seconds);

// Drops the flow, if there is one.
void sso_cancel(Guarded<app::SsoFlows>& flows, std::string_view flow_id);

}  // namespace orvane::accounts
