/*
 * Turns an AppError into its wire code, the sentence a user sees and the JSON rejection envelope
 * that carries both. app_error_value calls code() and app_error_display, and adds the AWS code
 * only for the two AWS kinds.
 */
#include "base/error.hpp"

#include "base/json.hpp"

namespace orvane {

const char* AppError::code() const {
    switch (m_kind) {
        case ErrorKind::VaultLocked:
            return "vault_locked";
        case ErrorKind::VaultNotInitialized:
            return "vault_not_initialized";
        case ErrorKind::VaultAlreadyInitialized:
            return "vault_already_initialized";
        case ErrorKind::InvalidPassword:
            return "invalid_password";
        case ErrorKind::Validation:
            return "validation";
        case ErrorKind::NotFound:
            return "not_found";
        case ErrorKind::Database:
            return "database";
        case ErrorKind::Crypto:
            return "crypto";
        case ErrorKind::Aws:
            return "aws";
        case ErrorKind::AwsAccessDenied:
            return "aws_access_denied";
        case ErrorKind::Ownership:
            return "ownership";
        case ErrorKind::Drift:
            return "drift";
        case ErrorKind::ConfirmationRequired:
            return "confirmation_required";
        case ErrorKind::Unsupported:
            return "unsupported";
        case ErrorKind::Internal:
            return "internal";
    }
    // Reached only for a value outside the enumerators, e.g. one made by a cast.
    return "internal";
}

std::string app_error_display(const AppError& error) {
    switch (error.kind()) {
        case ErrorKind::VaultLocked:
            return "The vault is locked. Unlock it to continue.";
        case ErrorKind::VaultNotInitialized:
            return "The vault has not been initialized yet.";
        case ErrorKind::VaultAlreadyInitialized:
            return "The vault is already initialized.";
        case ErrorKind::InvalidPassword:
            return "Incorrect master password.";
        case ErrorKind::Validation:
        case ErrorKind::NotFound:
        case ErrorKind::Internal:
            // These kinds carry a sentence that is shown as it is, with no prefix.
            return error.text();
        case ErrorKind::Database:
            return "Database error: " + error.text();
        case ErrorKind::Crypto:
            return "Cryptographic operation failed: " + error.text();
        case ErrorKind::Aws:
            // text() holds the AWS error code here and aws_message() the message, giving "AWS
            // error (Code): message".
            return "AWS error (" + error.text() + "): " + error.aws_message();
        case ErrorKind::AwsAccessDenied:
            return "AWS denied the request (" + error.text() + "): " + error.aws_message();
        case ErrorKind::Ownership:
            return "Resource ownership check failed: " + error.text();
        case ErrorKind::Drift:
            return "Reconciliation required: " + error.text();
        case ErrorKind::ConfirmationRequired:
            return "Confirmation required: " + error.text();
        case ErrorKind::Unsupported:
            return "This feature is not supported on this platform: " + error.text();
    }
    // Fallback for a kind value that no case matched.
    return error.text();
}

json::Value app_error_value(const AppError& error) {
    json::Value envelope = json::Value::object();
    envelope.add("code", error.code());
    envelope.add("message", app_error_display(error));
    // For the AWS kinds text() is the AWS error code, so that code is also sent on its own for
    // callers that match on it.
    if (error.is_aws())
        envelope.add("aws_code", error.text());
    return envelope;
}

AppError validation_error(std::string text) {
    return AppError::validation(std::move(text));
}

AppError json_error(const std::string& description) {
    // Kind internal, so the user sees the description with no prefix.
    return AppError::internal("serialization error: " + description);
}

}  // namespace orvane
