#pragma once
// Where each AWS service is reached and under which region its requests are signed, by
// partition (aws, aws-cn, aws-us-gov), with the AWS_ENDPOINT_URL[_<SERVICE>] overrides.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "aws/failure.hpp"

namespace orvane::aws {

enum class Service { Iam, Sts, S3, Sso, SsoOidc, CloudTrail };

// "iam", "sts", "s3", "awsssoportal", "awsssooidc", "cloudtrail".
std::string_view signing_name(Service service);
// The suffix of AWS_ENDPOINT_URL_<SERVICE>: "IAM", "STS", "S3", "SSO", "SSO_OIDC", "CLOUDTRAIL".
std::string_view endpoint_env_suffix(Service service);

struct Partition {
    std::string_view name;        // "aws", "aws-cn", "aws-us-gov"
    std::string_view dns_suffix;  // "amazonaws.com", "amazonaws.com.cn"
};
Partition partition_of(std::string_view region);

struct Endpoint {
    std::string scheme = "https";
    std::string host;
    int port = 0;           // 0: the scheme's default
    std::string base_path;  // path prefix of an override, without a trailing '/'
    std::string signing_region;
    bool overridden = false;  // from the environment: S3 then addresses buckets by path
};

// Reads one environment variable; empty optional when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;
EnvLookup process_env();

// The endpoint of a service for a region. A malformed override or region is a construction
// failure (nothing is sent).
AwsResult<Endpoint> resolve_endpoint(Service service, std::string_view region,
                                     const EnvLookup& env);

}  // namespace orvane::aws
