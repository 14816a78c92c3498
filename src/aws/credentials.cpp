#include "aws/credentials.hpp"

namespace orvane::aws {

RefreshingProvider::RefreshingProvider(std::string name, Fetch fetch,
                                       std::chrono::seconds refresh_before)
    : m_name(std::move(name)), m_fetch(std::move(fetch)), m_refresh_before(refresh_before) {}

AwsResult<AwsCredentials> RefreshingProvider::credentials() {
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::system_clock::now();
    if (m_cached && (!m_cached->expiration || *m_cached->expiration - m_refresh_before > now))
        return *m_cached;
    auto fresh = m_fetch();
    if (!fresh.ok()) {
        // Credentials that still work are better than none while the service is unreachable.
        if (m_cached && m_cached->expiration && *m_cached->expiration > now)
            return *m_cached;
        return std::move(fresh).error();
    }
    m_cached = std::move(fresh).value();
    return *m_cached;
}

std::shared_ptr<CredentialsProvider> assume_role_credentials(ClientConfig base,
                                                             AssumeRoleSettings settings) {
    auto sts = std::make_shared<StsClient>(std::move(base));
    return std::make_shared<RefreshingProvider>(
        "AssumeRoleProvider", [sts, settings]() -> AwsResult<AwsCredentials> {
            AssumeRoleRequest request;
            request.role_arn = settings.role_arn;
            request.role_session_name = settings.session_name;
            request.external_id = settings.external_id;
            request.duration_seconds = settings.duration_seconds;
            ORVANE_TRY_ASSIGN(auto answer, sts->assume_role(request));
            if (!answer.credentials)
                return AwsFailure::response(200, "STS returned no credentials");
            auto& role = *answer.credentials;
            AwsCredentials credentials;
            credentials.access_key_id = role.access_key_id;
            credentials.secret_access_key = std::move(role.secret_access_key);
            credentials.session_token = std::move(role.session_token);
            if (role.expiration)
                credentials.expiration = std::chrono::system_clock::time_point(
                    std::chrono::seconds(role.expiration->seconds));
            return credentials;
        });
}

}  // namespace orvane::aws
