#pragma once
// ClientConfig: what every service client is built from (region, credentials provider,
// retry and time-out settings, environment), and the fixed-credentials provider.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aws/endpoints.hpp"
#include "aws/failure.hpp"
#include "aws/session.hpp"

namespace orvane::aws {

// Supplies the credentials that sign each request. Shared by every copy of a configuration;
// implementations are safe to call from several threads.
class CredentialsProvider {
  public:
    virtual ~CredentialsProvider() = default;
    // The name the credentials carry ("Orvane", "OrvaneKeyTest", ...).
    virtual std::string_view name() const = 0;
    // The current credentials. A failure is reported as a construction failure of the request
    // that needed them.
    virtual AwsResult<AwsCredentials> credentials() = 0;
};

// A provider that always yields the same credentials.
std::shared_ptr<CredentialsProvider> static_credentials(std::string provider_name,
                                                        AwsCredentials credentials);

// The standard retry mode: attempts in all, and the jittered exponential back-off between
// them (a random share of min(base * 2^(n-1), cap)).
struct RetryConfig {
    int max_attempts = 3;
    std::chrono::milliseconds base_delay{1000};
    std::chrono::milliseconds max_backoff{20000};

    // The defaults, with AWS_MAX_ATTEMPTS honoured when it holds a positive number.
    static RetryConfig standard(const EnvLookup& env);
};

struct TimeoutConfig {
    std::chrono::milliseconds connect{3000};
    std::chrono::milliseconds attempt{30000};
};

struct ClientConfig {
    std::string region;
    // Null: requests are sent unsigned (the IAM Identity Center services).
    std::shared_ptr<CredentialsProvider> credentials;
    RetryConfig retry;
    TimeoutConfig timeouts;
    EnvLookup env;

    // The configuration with the AWS client's defaults read from the process environment.
    static ClientConfig make(std::string region,
                             std::shared_ptr<CredentialsProvider> credentials = nullptr);
    // A copy with another region (same provider, retries, time-outs).
    ClientConfig with_region(std::string other_region) const;
};

// The configuration of an account session: its region and its provider, or fixed credentials
// under the provider name "Orvane" when the session carries no provider.
ClientConfig session_config(const AccountSession& session);

}  // namespace orvane::aws
