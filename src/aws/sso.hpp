/*
 * Declares the request and response types for the portal and OIDC operations, plus the two clients
 * that produce them. Every scalar response field is a std::optional, so a member the answer lacks
 * shows up as empty rather than as a failure; lists are plain vectors, left empty when absent.
 * Credentials, client secrets, device codes and tokens are held in SecretString both on the way in
 * and on the way out. Each client owns its ServiceClient, so calls on one instance share its
 * configuration.
 */
#pragma once
// The IAM Identity Center clients, both unsigned REST-JSON: SsoClient (the access portal, with
// the bearer token header) and SsoOidcClient (client registration and the device flow).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aws/client.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"

namespace orvane::aws {

// Each member is filled only from the matching JSON member, so any subset may be present.
struct RoleCredentials {
    std::optional<std::string> access_key_id;
    std::optional<SecretString> secret_access_key;
    std::optional<SecretString> session_token;
    std::optional<std::int64_t> expiration;  // milliseconds since the epoch
};

struct GetRoleCredentialsResponse {
    // Empty when the answer has no roleCredentials or has it as null.
    std::optional<RoleCredentials> role_credentials;
};

struct SsoAccount {
    std::optional<std::string> account_id;
    std::optional<std::string> account_name;
    std::optional<std::string> email_address;
};

// next_token is what the caller passes back to get the next page; an absent or empty value means
// no more pages to list_all_accounts.
struct ListAccountsResponse {
    std::vector<SsoAccount> account_list;
    std::optional<std::string> next_token;
};

struct SsoRole {
    std::optional<std::string> role_name;
    std::optional<std::string> account_id;
};

// Same paging contract as ListAccountsResponse.
struct ListAccountRolesResponse {
    std::vector<SsoRole> role_list;
    std::optional<std::string> next_token;
};

class SsoClient {
  public:
    explicit SsoClient(ClientConfig config);

    AwsResult<GetRoleCredentialsResponse> get_role_credentials(const SecretString& access_token,
                                                               const std::string& account_id,
                                                               const std::string& role_name);
    // Pass std::nullopt for the first page.
    AwsResult<ListAccountsResponse> list_accounts(const SecretString& access_token,
                                                  const std::optional<std::string>& next_token);
    AwsResult<ListAccountRolesResponse> list_account_roles(
        const SecretString& access_token, const std::string& account_id,
        const std::optional<std::string>& next_token);

    // Every page of ListAccounts / ListAccountRoles, following nextToken; a repeated token ends
    // the listing.
    AwsResult<std::vector<SsoAccount>> list_all_accounts(const SecretString& access_token);
    // Fails as a whole if any page fails; no partial listing is returned.
    AwsResult<std::vector<SsoRole>> list_all_account_roles(const SecretString& access_token,
                                                           const std::string& account_id);

  private:
    // Fixed to the SSO service and REST-JSON protocol at construction.
    ServiceClient m_client;
};

struct RegisterClientRequest {
    std::string client_name;
    std::string client_type;
    // Omitted from the request when empty.
    std::vector<std::string> scopes;
};

// The two time members are read as integers exactly as the service returns them.
struct RegisterClientResponse {
    std::optional<std::string> client_id;
    std::optional<SecretString> client_secret;
    std::optional<std::int64_t> client_id_issued_at;
    std::optional<std::int64_t> client_secret_expires_at;
};

struct StartDeviceAuthorizationRequest {
    std::string client_id;
    // Goes into the request body only for the duration of the send.
    SecretString client_secret;
    std::string start_url;
};

struct StartDeviceAuthorizationResponse {
    // Passed on to CreateToken as its device_code.
    std::optional<SecretString> device_code;
    std::optional<std::string> user_code;
    std::optional<std::string> verification_uri;
    std::optional<std::string> verification_uri_complete;
    // Both expires_in and interval are plain integers from the answer; nothing here converts them.
    std::optional<std::int64_t> expires_in;
    std::optional<std::int64_t> interval;
};

struct CreateTokenRequest {
    std::string client_id;
    SecretString client_secret;
    std::string grant_type;  // "urn:ietf:params:oauth:grant-type:device_code"
    SecretString device_code;
};

struct CreateTokenResponse {
    std::optional<SecretString> access_token;
    std::optional<std::string> token_type;
    std::optional<std::int64_t> expires_in;
    std::optional<SecretString> refresh_token;
};

class SsoOidcClient {
  public:
    explicit SsoOidcClient(ClientConfig config);

    AwsResult<RegisterClientResponse> register_client(const RegisterClientRequest& request);
    AwsResult<StartDeviceAuthorizationResponse> start_device_authorization(
        const StartDeviceAuthorizationRequest& request);
    // While the user has not approved, this fails with the service codes
    // AuthorizationPendingException, SlowDownException, ExpiredTokenException, ...
    AwsResult<CreateTokenResponse> create_token(const CreateTokenRequest& request);

  private:
    // Zeroes the serialized body after sending, whatever the outcome.
    AwsResult<json::Value> post(std::string_view operation, std::string path,
                                const json::Value& body, Resend resend);

    // Fixed to the SsoOidc service and REST-JSON protocol.
    ServiceClient m_client;
};

}  // namespace orvane::aws
