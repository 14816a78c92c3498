#pragma once
// AwsFailure: how a failed AWS call is reported by the client, in exactly one of five classes.

#include <optional>
#include <string>

#include "base/error.hpp"

namespace orvane::aws {

enum class FailureClass {
    Construction,  // the request could not be built; nothing was sent
    Timeout,       // the attempt did not finish within the client's time-out
    Dispatch,      // sending failed, or the connection failed before a response arrived
    Response,      // a response arrived but is unreadable as the operation's answer
    Service,       // AWS answered with an error response
};

// The connector's kind of a dispatch failure.
enum class ConnectorKind { Timeout, User, Io, Other };

struct AwsFailure {
    FailureClass failure_class = FailureClass::Service;
    ConnectorKind connector = ConnectorKind::Other;  // dispatch failures only
    std::optional<std::string> code;                 // service errors only, as AWS sent it
    std::optional<std::string> message;              // service errors only, as AWS sent it
    int http_status = 0;                             // 0 when no response arrived
    // The client's own description: never holds a secret or a request body.
    std::string description;

    static AwsFailure construction(std::string description);
    static AwsFailure timeout(std::string description);
    static AwsFailure dispatch(ConnectorKind kind, std::string description);
    static AwsFailure response(int status, std::string description);
    static AwsFailure service(int status, std::optional<std::string> code,
                              std::optional<std::string> message);

    bool is_service() const { return failure_class == FailureClass::Service; }
    // The service error code, or "" for the other classes and code-less answers.
    const std::string& service_code() const;
};

template <typename T>
using AwsResult = Expected<T, AwsFailure>;
using AwsStatus = Expected<void, AwsFailure>;

}  // namespace orvane::aws
