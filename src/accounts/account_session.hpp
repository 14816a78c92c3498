#pragma once
// Account sessions: an account record turned into a signed AWS configuration (account_aws_config,
// resolve_aws_config), the session cache with its expiry margin, the sealed account secret
// writer, and the plain configurations for IAM Identity Center and the key test.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "aws/config.hpp"
#include "aws/session.hpp"
#include "base/error.hpp"
#include "base/guarded.hpp"
#include "store/account_records.hpp"

namespace orvane::accounts {

// Whether a lookup may answer from the session cache.
enum class SessionLookup { UseCache, Fresh };

// A cached session is no longer used this close to its expiry.
inline constexpr std::chrono::seconds kSessionExpiryMargin{60};

// The account's session: the vault must be unlocked (even for a cached session); a fresh one
// is resolved from the sealed secret and the sign-in method and replaces the cached entry.
Result<aws::AccountSession> account_aws_config(app::AppState& state,
                                               const store::AwsAccount& account,
                                               const std::optional<std::string>& mfa_code,
                                               SessionLookup lookup);

// Resolves one sign-in method (assume_role resolves its base first, with the same secret,
// region and MFA code). Sends GetRoleCredentials or AssumeRole-with-MFA where the method needs
// them; the profile and assume-role providers fetch their credentials on first use.
Result<aws::AccountSession> resolve_aws_config(const store::AuthMethod& method,
                                               const store::AccountSecret* secret,
                                               const std::string& region,
                                               const std::optional<std::string>& mfa_code);

// Whether a session is still good at `now`: no expiry, or an expiry beyond now plus the margin.
bool session_is_fresh(const aws::AccountSession& session,
                      std::chrono::system_clock::time_point now);
// A copy of the account's entry when it is fresh; a poisoned cache misses.
std::optional<aws::AccountSession> cached_session(Guarded<app::SessionCache>& cache,
                                                  std::string_view account_id);
// Puts the session in the cache under the account id; a poisoned cache keeps nothing.
void cache_session(Guarded<app::SessionCache>& cache, std::string_view account_id,
                   const aws::AccountSession& session);

// A configuration with only a region: the unsigned IAM Identity Center clients.
aws::ClientConfig region_config(std::string region);
// Fixed credentials under the provider name "Orvane".
std::shared_ptr<aws::CredentialsProvider> static_account_credentials(
    std::string access_key_id, SecretString secret_access_key,
    std::optional<SecretString> session_token,
    std::optional<std::chrono::system_clock::time_point> expiry);
aws::ClientConfig credentials_config(std::string region,
                                     std::shared_ptr<aws::CredentialsProvider> provider);
// The configuration that tests one stored access key (provider name "OrvaneKeyTest").
aws::ClientConfig key_test_client(std::string access_key_id, SecretString secret_access_key,
                                  std::string region);

// Seals the account's secret under a new secrets row id and upserts it (kind account_secret,
// referenced by the account id) while the account exists: an account removed meanwhile is
// "AWS account not found" and leaves no secret behind. The JSON text is wiped whatever happens.
Status store_account_secret(app::AppState& state, std::string_view account_id,
                            const store::AccountSecret& secret);

struct NewAccount {
    std::string_view workspace_id;
    std::string_view display_name;
    std::string_view region;
    std::optional<std::string> notes;
    const store::AuthMethod& auth_method;
};
// Inserts the record and, when given, its sealed secret in one transaction, once the workspace
// is found to exist in it: a workspace deleted meanwhile is "Workspace not found" and leaves
// neither behind.
Result<store::AwsAccount> insert_account_with_secret(app::AppState& state,
                                                     const NewAccount& account,
                                                     const store::AccountSecret* secret);

}  // namespace orvane::accounts
