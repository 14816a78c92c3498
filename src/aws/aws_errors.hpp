#pragma once
// The translation of every failed AWS call into an AppError, and the access-denied and
// not-found tests that callers apply to the result.

#include <string_view>

#include "aws/failure.hpp"
#include "base/error.hpp"

namespace orvane::aws {

// The AppError of one failed AWS call made under `label` ("Reading IAM user", ...).
AppError map_aws_failure(std::string_view label, AwsFailure failure);
// map_aws_failure with the label of a failed ListPolicies page.
AppError map_list_policies_error(AwsFailure failure);
// True for exactly the error codes that mean AWS refused the caller or its credentials.
bool is_access_denied_code(std::string_view code);
// True when an AWS error (kind aws, not access denied) names a missing resource.
bool is_not_found(const AppError& error);

// The value of an AWS call, or its failure translated under `label`.
template <typename T>
Result<T> labelled(std::string_view label, AwsResult<T> result) {
    if (!result.ok())
        return map_aws_failure(label, std::move(result).error());
    return std::move(result).value();
}
inline Status labelled(std::string_view label, AwsStatus result) {
    if (!result.ok())
        return map_aws_failure(label, std::move(result).error());
    return {};
}

}  // namespace orvane::aws
