#include "aws/config.hpp"

#include <charconv>

namespace orvane::aws {

namespace {

class StaticProvider final : public CredentialsProvider {
  public:
    StaticProvider(std::string name, AwsCredentials credentials)
        : m_name(std::move(name)), m_credentials(std::move(credentials)) {}
    std::string_view name() const override { return m_name; }
    AwsResult<AwsCredentials> credentials() override { return m_credentials; }

  private:
    std::string m_name;
    AwsCredentials m_credentials;
};

}  // namespace

std::shared_ptr<CredentialsProvider> static_credentials(std::string provider_name,
                                                        AwsCredentials credentials) {
    return std::make_shared<StaticProvider>(std::move(provider_name), std::move(credentials));
}

RetryConfig RetryConfig::standard(const EnvLookup& env) {
    RetryConfig config;
    if (auto text = env("AWS_MAX_ATTEMPTS")) {
        int value = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
        if (ec == std::errc() && end == text->data() + text->size() && value > 0)
            config.max_attempts = value;
    }
    return config;
}

ClientConfig ClientConfig::make(std::string region,
                                std::shared_ptr<CredentialsProvider> credentials) {
    ClientConfig config;
    config.region = std::move(region);
    config.credentials = std::move(credentials);
    config.env = process_env();
    config.retry = RetryConfig::standard(config.env);
    return config;
}

ClientConfig ClientConfig::with_region(std::string other_region) const {
    ClientConfig copy = *this;
    copy.region = std::move(other_region);
    return copy;
}

ClientConfig session_config(const AccountSession& session) {
    auto provider =
        session.provider ? session.provider : static_credentials("Orvane", session.credentials);
    return ClientConfig::make(session.region, std::move(provider));
}

}  // namespace orvane::aws
