// The translation of the five failure classes into AppError, and the access-denied and
// not-found tests.

#include <gtest/gtest.h>

#include "aws/aws_errors.hpp"

namespace orvane::aws {
namespace {

// One table row: the failure to map, then the expected kind, code (text()) and message.
struct Case {
    const char* name;
    AwsFailure failure;
    ErrorKind kind;
    const char* code;
    const char* message;
};

TEST(MapAwsFailure, EveryFailureClassGivesItsCodeAndMessage) {
    const std::string label = "Deleting IAM user";
    // The rows pin several rules. Dispatch messages depend only on ConnectorKind, never on the
    // detail text. A Response failure reads the same at status 200 and 500. Service messages are
    // kept verbatim, spaces included. A lowercased "accessdenied" stays plain Aws kind. A missing
    // code becomes "Unknown". A missing message falls back to the HTTP status, naming the code
    // when there is one.
    const Case cases[] = {
        {"construction", AwsFailure::construction("no credentials"), ErrorKind::Aws,
         "ConstructionFailure",
         "Deleting IAM user: the request could not be constructed (check credential "
         "configuration)"},
        {"timeout", AwsFailure::timeout("took too long"), ErrorKind::Aws, "Timeout",
         "Deleting IAM user: the request timed out"},
        {"dispatch timeout", AwsFailure::dispatch(ConnectorKind::Timeout, "x"), ErrorKind::Aws,
         "DispatchFailure",
         "Deleting IAM user: connection timed out. Check your network connection."},
        {"dispatch user", AwsFailure::dispatch(ConnectorKind::User, "x"), ErrorKind::Aws,
         "DispatchFailure",
         "Deleting IAM user: request could not be constructed. Check your network connection."},
        {"dispatch io", AwsFailure::dispatch(ConnectorKind::Io, "x"), ErrorKind::Aws,
         "DispatchFailure",
         "Deleting IAM user: network or I/O failure. Check your network connection."},
        {"dispatch other", AwsFailure::dispatch(ConnectorKind::Other, "x"), ErrorKind::Aws,
         "DispatchFailure",
         "Deleting IAM user: request could not be dispatched. Check your network connection."},
        {"response", AwsFailure::response(200, "bad xml"), ErrorKind::Aws, "ResponseError",
         "Deleting IAM user: AWS returned an unreadable response"},
        {"response with error status", AwsFailure::response(500, "bad xml"), ErrorKind::Aws,
         "ResponseError", "Deleting IAM user: AWS returned an unreadable response"},
        {"denied", AwsFailure::service(403, "AccessDenied", "User: x is not authorized"),
         ErrorKind::AwsAccessDenied, "AccessDenied",
         "Deleting IAM user: User: x is not authorized"},
        {"other service code", AwsFailure::service(409, "DeleteConflict", "  has keys  "),
         ErrorKind::Aws, "DeleteConflict", "Deleting IAM user:   has keys  "},
        {"code in another case", AwsFailure::service(403, "accessdenied", "no"), ErrorKind::Aws,
         "accessdenied", "Deleting IAM user: no"},
        {"no code", AwsFailure::service(500, std::nullopt, "boom"), ErrorKind::Aws, "Unknown",
         "Deleting IAM user: boom"},
        {"no code and no message", AwsFailure::service(503, std::nullopt, std::nullopt),
         ErrorKind::Aws, "Unknown", "Deleting IAM user: service error (HTTP status 503)"},
        {"code without message", AwsFailure::service(400, "Throttling", std::nullopt),
         ErrorKind::Aws, "Throttling",
         "Deleting IAM user: service error Throttling (HTTP status 400)"},
    };
    // The row name is streamed with each check so a failure identifies its row.
    for (const auto& c : cases) {
        auto error = map_aws_failure(label, c.failure);
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.text(), c.code) << c.name;
        EXPECT_EQ(error.aws_message(), c.message) << c.name;
    }
}

TEST(MapAwsFailure, ListPoliciesLabel) {
    // map_list_policies_error supplies its own label in place of a caller's.
    auto error = map_list_policies_error(AwsFailure::timeout("slow"));
    EXPECT_EQ(error.aws_message(), "Listing IAM policies: the request timed out");
}

// Only exact, case-sensitive matches count. The refusals cover an empty code, a different case, an
// extra suffix, a bare prefix, a leading space and a truncation by one character.
TEST(AccessDeniedCodes, ExactlyTheTwelveCodesWholeAndCaseSensitive) {
    const char* denied[] = {"Forbidden",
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
                            "UnrecognizedClientException"};
    for (auto code : denied) EXPECT_TRUE(is_access_denied_code(code)) << code;
    const char* not_denied[] = {"",         "accessdenied",        "AccessDeniedX", "Access",
                                "Unknown",  "Throttling",          "forbidden",     " AccessDenied",
                                "NotFound", "ExpiredTokenExceptio"};
    for (auto code : not_denied) EXPECT_FALSE(is_access_denied_code(code)) << code;
}

// Both conditions are needed: the kind must be Aws and the code one of the four. NotFound under
// the access-denied kind, or NoSuchEntity under the not-found kind, gives false.
TEST(IsNotFound, OnlyAwsKindWithTheFourCodes) {
    for (auto code : {"NoSuchEntity", "NoSuchEntityException", "NoSuchBucket", "NotFound"})
        EXPECT_TRUE(is_not_found(AppError::aws(code, "m"))) << code;
    for (auto code : {"NotFoundException", "Unknown", "nosuchentity", "NoSuchKey"})
        EXPECT_FALSE(is_not_found(AppError::aws(code, "m"))) << code;
    EXPECT_FALSE(is_not_found(AppError::aws_access_denied("NotFound", "m")));
    EXPECT_FALSE(is_not_found(AppError::not_found("NoSuchEntity")));
    EXPECT_FALSE(is_not_found(AppError::internal("NotFound")));
}

}  // namespace
}  // namespace orvane::aws
