#pragma once
// Reading and checking a policy request: the request reader, S3 bucket-name rules, source-IP
// normalisation to CIDR text, object ARNs of a bucket scope, and the plain-language summary.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

// Reads a request argument; nothing is trimmed or checked beyond the JSON form.
Expected<store::PolicyConfig, json::Error> parse_policy_config_json(const json::Value& v);
// The "template" member: null gives none.
Expected<std::optional<store::PolicyTemplate>, json::Error> read_policy_template(
    const json::Value& v);
// The "buckets" member.
Expected<std::vector<store::BucketScope>, json::Error> read_bucket_scope(const json::Value& v);

// S3 bucket-name rules, checked in a fixed order; the first failure is reported.
Status validate_bucket_name(std::string_view name);

// One source-IP entry as CIDR text ("10.0.0.1" -> "10.0.0.1/32", IPv6 in RFC 5952 form);
// host bits are kept as typed.
Result<std::string> normalize_source_ip(std::string_view entry);

// The object ARNs of one bucket: "<bucket>/*" or one "<bucket>/<prefix>*" per prefix.
std::vector<std::string> object_resource_arn(const store::BucketScope& scope);

// The capability lines of a normalised request, closing with the fixed caveat line.
std::vector<std::string> summarize_policy_config(const store::PolicyConfig& config);

}  // namespace orvane::credentials
