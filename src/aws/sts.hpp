/*
 * Declares the STS request and response types and the client that fills them. Response strings are
 * optional where an answer member may be absent. Assumed credentials use plain strings and
 * SecretString, which fall back to empty values.
 */
#pragma once
// StsClient: AWS STS (query protocol, regional endpoints): GetCallerIdentity and AssumeRole.

#include <cstdint>
#include <optional>
#include <string>

#include "aws/client.hpp"
#include "aws/date_time.hpp"
#include "base/secret.hpp"

namespace orvane::aws {

struct GetCallerIdentityResponse {
    std::optional<std::string> user_id;
    std::optional<std::string> account;
    std::optional<std::string> arn;
};

// Only role_arn and role_session_name are always sent; unset optionals are left out of the
// request.
struct AssumeRoleRequest {
    std::string role_arn;
    std::string role_session_name;
    std::optional<std::string> external_id;
    std::optional<std::string> serial_number;
    std::optional<std::string> token_code;
    std::optional<std::int32_t> duration_seconds;
};

// Members are empty strings when the matching XML child is missing, so an empty access_key_id is
// possible on success.
struct StsCredentials {
    std::string access_key_id;
    SecretString secret_access_key;
    SecretString session_token;
    std::optional<DateTime> expiration;
};

struct AssumeRoleResponse {
    std::optional<StsCredentials> credentials;  // absent when the answer holds none
    std::optional<std::string> assumed_role_arn;
};

class StsClient {
  public:
    explicit StsClient(ClientConfig config);

    AwsResult<GetCallerIdentityResponse> get_caller_identity();
    AwsResult<AssumeRoleResponse> assume_role(const AssumeRoleRequest& request);

  private:
    // Fixed to the STS service and the query protocol.
    ServiceClient m_client;
};

}  // namespace orvane::aws
