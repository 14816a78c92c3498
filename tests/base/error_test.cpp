/*
 * Checks how each AppError kind maps to a code string, a display message and the JSON object built
 * by app_error_value. Most kinds put a fixed phrase before their detail, some factories share one
 * code, and the AWS kinds add a third aws_code member. json_error is shown to produce an Internal
 * error whose message carries a serialization prefix.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace orvane {
namespace {

TEST(AppErrorEnvelope, CodeAndMessagePerKind) {
    struct Case {
        AppError error;
        std::string_view code;
        std::string_view message;
    };
    // Codes do not identify the factory: db_lock_poisoned reports database, and both
    // poisoned-state errors report internal. validation and internal pass their detail through
    // unchanged, even when it is empty.
    const Case cases[] = {
        {AppError::vault_locked(), "vault_locked", "The vault is locked. Unlock it to continue."},
        {AppError::vault_not_initialized(), "vault_not_initialized",
         "The vault has not been initialized yet."},
        {AppError::vault_already_initialized(), "vault_already_initialized",
         "The vault is already initialized."},
        {AppError::invalid_password(), "invalid_password", "Incorrect master password."},
        {AppError::validation("Name is required"), "validation", "Name is required"},
        {validation_error(""), "validation", ""},
        {AppError::not_found("Account not found"), "not_found", "Account not found"},
        {AppError::database("disk I/O error"), "database", "Database error: disk I/O error"},
        {AppError::db_lock_poisoned(), "database", "Database error: database lock poisoned"},
        {AppError::crypto("bad tag"), "crypto", "Cryptographic operation failed: bad tag"},
        {AppError::ownership("not ours"), "ownership", "Resource ownership check failed: not ours"},
        {AppError::drift("policy changed"), "drift", "Reconciliation required: policy changed"},
        {AppError::confirmation_required("widening"), "confirmation_required",
         "Confirmation required: widening"},
        {AppError::unsupported("biometrics"), "unsupported",
         "This feature is not supported on this platform: biometrics"},
        {AppError::internal("boom"), "internal", "boom"},
        {AppError::vault_state_poisoned(), "internal", "vault state poisoned"},
        {AppError::sso_state_poisoned(), "internal", "sso state poisoned"},
    };
    for (const auto& c : cases) {
        // EXPECT_STREQ needs null-terminated strings; the expected views point at string literals,
        // so data() is terminated.
        EXPECT_STREQ(c.error.code(), c.code.data());
        EXPECT_EQ(app_error_display(c.error), c.message);
        const json::Value v = app_error_value(c.error);
        // Value equality keeps member order, so this also checks that code comes before message.
        EXPECT_EQ(v, json::Value::object({{"code", c.code}, {"message", c.message}}))
            << json::write(v);
    }
}

TEST(AppErrorEnvelope, AwsKindsCarryTheirCode) {
    struct Case {
        AppError error;
        std::string_view code;
        std::string_view message;
        std::string_view aws_code;
    };
    // An empty AWS code still yields empty parentheses in the message and an empty aws_code member
    // rather than leaving it out.
    const Case cases[] = {
        {AppError::aws("Throttling", "Rate exceeded"), "aws",
         "AWS error (Throttling): Rate exceeded", "Throttling"},
        {AppError::aws_access_denied("AccessDenied", "not allowed"), "aws_access_denied",
         "AWS denied the request (AccessDenied): not allowed", "AccessDenied"},
        {AppError::aws("", "no code"), "aws", "AWS error (): no code", ""},
    };
    for (const auto& c : cases) {
        const json::Value v = app_error_value(c.error);
        // Comparing written text pins the member order: code, message, then aws_code.
        EXPECT_EQ(json::write(v),
                  json::write(json::Value::object(
                      {{"code", c.code}, {"message", c.message}, {"aws_code", c.aws_code}})));
    }
    // The raw literal fixes the exact compact bytes, with no spaces after colons or commas.
    EXPECT_EQ(json::write(app_error_value(AppError::aws("Throttling", "Rate exceeded"))),
              R"({"code":"aws","message":"AWS error (Throttling): Rate exceeded",)"
              R"("aws_code":"Throttling"})");
}

TEST(AppErrorEnvelope, JsonFailuresAreInternal) {
    // json_error puts "serialization error: " before the detail and files it under Internal, not
    // Validation.
    const AppError e = json_error("missing field `name` at line 1 column 2");
    EXPECT_EQ(e.kind(), ErrorKind::Internal);
    EXPECT_EQ(app_error_display(e), "serialization error: missing field `name` at line 1 column 2");
    // Non-AWS kinds produce only code and message, and find returns null for a key that is absent.
    const json::Value v = app_error_value(validation_error("x"));
    EXPECT_EQ(v.members().size(), 2u);
    EXPECT_EQ(v.find("aws_code"), nullptr);
}

}  // namespace
}  // namespace orvane
