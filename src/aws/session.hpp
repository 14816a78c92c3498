#pragma once
// AccountSession: the resolved AWS configuration of one connected account, handed to every
// operation that calls AWS for it; and SsoFlow, one pending IAM Identity Center sign-in.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/secret.hpp"

namespace orvane::aws {

class CredentialsProvider;

struct AwsCredentials {
    std::string access_key_id;
    SecretString secret_access_key;
    std::optional<SecretString> session_token;
    // When temporary credentials stop working.
    std::optional<std::chrono::system_clock::time_point> expiration;
};

struct AccountSession {
    std::string region;
    AwsCredentials credentials;
    // The session is reused until shortly before this instant.
    std::optional<std::chrono::system_clock::time_point> expires_at;
    // When set, signs in place of `credentials`: providers that fetch and refresh their own
    // credentials (assumed roles, shared-configuration profiles). Copies share it.
    std::shared_ptr<CredentialsProvider> provider;
};

struct SsoFlow {
    std::string client_id;
    SecretString client_secret;
    std::int64_t client_secret_expires_at = 0;
    SecretString device_code;
    std::string region;
    std::string start_url;
    std::int64_t interval_seconds = 5;
    std::chrono::steady_clock::time_point expires_at;
    std::optional<SecretString> access_token;
    std::optional<std::int64_t> access_token_expires_at;
};

}  // namespace orvane::aws
