#pragma once
// AccountSession: the resolved AWS configuration of one connected account, handed to every
// operation that calls AWS for it; and SsoFlow, one pending IAM Identity Center sign-in.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/secret.hpp"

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

// One pending IAM Identity Center sign-in. Inserted whole when the device authorization
// starts; a poll that is granted a token fills `access_token` and `token_expires_at` (a flow is
// authorized exactly when they are present). Its secrets wipe themselves when it is dropped.
struct SsoFlow {
    // Seconds since the Unix epoch.
    std::optional<std::int64_t> token_expires_at;
    // Both exactly as the user gave them.
    std::string start_url;
    std::string sso_region;
    std::string client_id;
    SecretString client_secret;
    SecretString device_code;
    std::optional<SecretString> access_token;
    // As RegisterClient sent it.
    std::int64_t client_secret_expires_at = 0;
    // When the device authorization lapses, in seconds since the Unix epoch.
    std::int64_t expires_at = 0;
    // The polling interval AWS asked for, at least 1.
    std::int32_t interval_secs = 1;
};

}  // namespace orvane::aws
