#include "aws/aws_errors.hpp"

#include <array>
#include <string>

namespace orvane::aws {

AwsFailure AwsFailure::construction(std::string description) {
    AwsFailure f;
    f.failure_class = FailureClass::Construction;
    f.description = std::move(description);
    return f;
}

AwsFailure AwsFailure::timeout(std::string description) {
    AwsFailure f;
    f.failure_class = FailureClass::Timeout;
    f.description = std::move(description);
    return f;
}

AwsFailure AwsFailure::dispatch(ConnectorKind kind, std::string description) {
    AwsFailure f;
    f.failure_class = FailureClass::Dispatch;
    f.connector = kind;
    f.description = std::move(description);
    return f;
}

AwsFailure AwsFailure::response(int status, std::string description) {
    AwsFailure f;
    f.failure_class = FailureClass::Response;
    f.http_status = status;
    f.description = std::move(description);
    return f;
}

AwsFailure AwsFailure::service(int status, std::optional<std::string> code,
                               std::optional<std::string> message) {
    AwsFailure f;
    f.failure_class = FailureClass::Service;
    f.http_status = status;
    f.description = "service error (HTTP status " + std::to_string(status) + ")";
    if (code)
        f.description = "service error " + *code + " (HTTP status " + std::to_string(status) + ")";
    f.code = std::move(code);
    f.message = std::move(message);
    return f;
}

const std::string& AwsFailure::service_code() const {
    static const std::string none;
    return is_service() && code ? *code : none;
}

namespace {

const char* dispatch_detail(ConnectorKind kind) {
    switch (kind) {
        case ConnectorKind::Timeout:
            return "connection timed out";
        case ConnectorKind::User:
            return "request could not be constructed";
        case ConnectorKind::Io:
            return "network or I/O failure";
        case ConnectorKind::Other:
            break;
    }
    return "request could not be dispatched";
}

}  // namespace

AppError map_aws_failure(std::string_view label, AwsFailure failure) {
    std::string message(label);
    switch (failure.failure_class) {
        case FailureClass::Construction:
            message += ": the request could not be constructed (check credential configuration)";
            return AppError::aws("ConstructionFailure", std::move(message));
        case FailureClass::Timeout:
            message += ": the request timed out";
            return AppError::aws("Timeout", std::move(message));
        case FailureClass::Dispatch:
            message += ": ";
            message += dispatch_detail(failure.connector);
            message += ". Check your network connection.";
            return AppError::aws("DispatchFailure", std::move(message));
        case FailureClass::Response:
            message += ": AWS returned an unreadable response";
            return AppError::aws("ResponseError", std::move(message));
        case FailureClass::Service:
            break;
    }
    message += ": ";
    message += failure.message ? *failure.message : failure.description;
    if (!failure.code)
        return AppError::aws("Unknown", std::move(message));
    std::string code = std::move(*failure.code);
    if (is_access_denied_code(code))
        return AppError::aws_access_denied(std::move(code), std::move(message));
    return AppError::aws(std::move(code), std::move(message));
}

AppError map_list_policies_error(AwsFailure failure) {
    return map_aws_failure("Listing IAM policies", std::move(failure));
}

bool is_access_denied_code(std::string_view code) {
    static constexpr std::array<std::string_view, 12> kDenied = {
        "Forbidden",
        "AccessDenied",
        "ExpiredToken",
        "NotAuthorized",
        "UnauthorizedAccess",
        "InvalidAccessKeyId",
        "InvalidClientTokenId",
        "AccessDeniedException",
        "UnauthorizedOperation",
        "ExpiredTokenException",
        "SignatureDoesNotMatch",
        "UnrecognizedClientException",
    };
    for (auto denied : kDenied)
        if (code == denied)
            return true;
    return false;
}

bool is_not_found(const AppError& error) {
    if (error.kind() != ErrorKind::Aws)
        return false;
    const auto& code = error.text();
    return code == "NoSuchEntity" || code == "NoSuchEntityException" || code == "NoSuchBucket" ||
           code == "NotFound";
}

}  // namespace orvane::aws
