#include "aws/endpoints.hpp"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace orvane::aws {

std::string_view signing_name(Service service) {
    switch (service) {
        case Service::Iam:
            return "iam";
        case Service::Sts:
            return "sts";
        case Service::S3:
            return "s3";
        case Service::Sso:
            return "awsssoportal";
        case Service::SsoOidc:
            return "awsssooidc";
        case Service::CloudTrail:
            return "cloudtrail";
    }
    return "";
}

std::string_view endpoint_env_suffix(Service service) {
    switch (service) {
        case Service::Iam:
            return "IAM";
        case Service::Sts:
            return "STS";
        case Service::S3:
            return "S3";
        case Service::Sso:
            return "SSO";
        case Service::SsoOidc:
            return "SSO_OIDC";
        case Service::CloudTrail:
            return "CLOUDTRAIL";
    }
    return "";
}

Partition partition_of(std::string_view region) {
    if (region.starts_with("cn-"))
        return {"aws-cn", "amazonaws.com.cn"};
    if (region.starts_with("us-gov-"))
        return {"aws-us-gov", "amazonaws.com"};
    return {"aws", "amazonaws.com"};
}

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (!value || !*value)
            return std::nullopt;
        return std::string(value);
    };
}

namespace {

bool valid_region(std::string_view region) {
    if (region.empty() || region.size() > 63)
        return false;
    for (unsigned char c : region)
        if (!(std::islower(c) || std::isdigit(c) || c == '-'))
            return false;
    return true;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlText {
    char* text = nullptr;
    ~CurlText() { curl_free(text); }
};

AwsResult<Endpoint> parse_override(const std::string& url_text, std::string_view variable) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    auto bad = [&] {
        return AwsFailure::construction(std::string(variable) +
                                        " is not a usable endpoint address");
    };
    if (!url || curl_url_set(url.get(), CURLUPART_URL, url_text.c_str(), 0) != CURLUE_OK)
        return bad();
    CurlText scheme, host, port, path;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK)
        return bad();
    Endpoint endpoint;
    endpoint.scheme = scheme.text;
    if (endpoint.scheme != "http" && endpoint.scheme != "https")
        return bad();
    endpoint.host = host.text;
    if (curl_url_get(url.get(), CURLUPART_PORT, &port.text, 0) == CURLUE_OK && port.text)
        endpoint.port = std::atoi(port.text);
    if (curl_url_get(url.get(), CURLUPART_PATH, &path.text, 0) == CURLUE_OK && path.text) {
        endpoint.base_path = path.text;
        while (!endpoint.base_path.empty() && endpoint.base_path.back() == '/')
            endpoint.base_path.pop_back();
    }
    endpoint.overridden = true;
    return endpoint;
}

}  // namespace

AwsResult<Endpoint> resolve_endpoint(Service service, std::string_view region,
                                     const EnvLookup& env) {
    if (!valid_region(region))
        return AwsFailure::construction("no valid region is configured");
    const Partition partition = partition_of(region);

    // IAM is a global service: one endpoint per partition, signed in its home region.
    std::string signing_region(region);
    if (service == Service::Iam) {
        if (partition.name == "aws-cn")
            signing_region = "cn-north-1";
        else if (partition.name == "aws-us-gov")
            signing_region = "us-gov-west-1";
        else
            signing_region = "us-east-1";
    }

    const std::string specific = "AWS_ENDPOINT_URL_" + std::string(endpoint_env_suffix(service));
    for (const std::string& variable : {specific, std::string("AWS_ENDPOINT_URL")}) {
        if (auto value = env(variable)) {
            auto endpoint = parse_override(*value, variable);
            if (endpoint.ok())
                endpoint->signing_region = signing_region;
            return endpoint;
        }
    }

    Endpoint endpoint;
    endpoint.signing_region = signing_region;
    const std::string suffix(partition.dns_suffix);
    const std::string r(region);
    switch (service) {
        case Service::Iam:
            if (partition.name == "aws-cn")
                endpoint.host = "iam.cn-north-1.amazonaws.com.cn";
            else if (partition.name == "aws-us-gov")
                endpoint.host = "iam.us-gov.amazonaws.com";
            else
                endpoint.host = "iam.amazonaws.com";
            break;
        case Service::Sts:
            endpoint.host = "sts." + r + "." + suffix;
            break;
        case Service::S3:
            endpoint.host = "s3." + r + "." + suffix;
            break;
        case Service::Sso:
            endpoint.host = "portal.sso." + r + "." + suffix;
            break;
        case Service::SsoOidc:
            endpoint.host = "oidc." + r + "." + suffix;
            break;
        case Service::CloudTrail:
            endpoint.host = "cloudtrail." + r + "." + suffix;
            break;
    }
    return endpoint;
}

}  // namespace orvane::aws
