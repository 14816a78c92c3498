#pragma once
// Credentials providers that fetch and refresh their own credentials: an STS AssumeRole
// provider signed by a base configuration, and the caching wrapper they share.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "aws/config.hpp"
#include "aws/sts.hpp"

namespace orvane::aws {

// Caches what `fetch` yields and fetches again within `refresh_before` of the expiry.
// Credentials without an expiry are kept for good.
class RefreshingProvider final : public CredentialsProvider {
  public:
    using Fetch = std::function<AwsResult<AwsCredentials>()>;
    RefreshingProvider(std::string name, Fetch fetch,
                       std::chrono::seconds refresh_before = std::chrono::seconds(300));
    std::string_view name() const override { return m_name; }
    AwsResult<AwsCredentials> credentials() override;

  private:
    std::string m_name;
    Fetch m_fetch;
    std::chrono::seconds m_refresh_before;
    std::mutex m_mutex;
    std::optional<AwsCredentials> m_cached;
};

struct AssumeRoleSettings {
    std::string role_arn;
    std::string session_name;
    std::optional<std::string> external_id;
    std::optional<std::int32_t> duration_seconds;
};

// Assumes the role through STS with the base configuration's credentials and region, when
// first needed and again before the role credentials expire.
std::shared_ptr<CredentialsProvider> assume_role_credentials(ClientConfig base,
                                                             AssumeRoleSettings settings);

}  // namespace orvane::aws
