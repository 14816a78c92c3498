/*
 * Defines the error type and the value-or-error wrapper every operation returns. An AppError holds
 * a kind plus at most two strings, and it is built only through its static factories, which fix
 * which strings each kind carries. Expected holds either a T or an E in a variant; the void form
 * holds only an optional error. The ORVANE_TRY macros return the error early from any function
 * whose return type can be built from E.
 */
#pragma once
// AppError: the one error type every operation returns, and Result<T>, the value-or-error
// that crosses module boundaries.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

namespace json {
// Forward declaration, so this header names json::Value without including the JSON header.
class Value;
}

// Declaration order fixes the kind numbers 0..14.
enum class ErrorKind : std::uint8_t {
    VaultLocked,
    VaultNotInitialized,
    VaultAlreadyInitialized,
    InvalidPassword,
    Validation,
    NotFound,
    Database,
    Crypto,
    Aws,
    AwsAccessDenied,
    Ownership,
    Drift,
    ConfirmationRequired,
    Unsupported,
    Internal,
};

class AppError {
  public:
    static AppError vault_locked() { return AppError(ErrorKind::VaultLocked); }
    static AppError vault_not_initialized() { return AppError(ErrorKind::VaultNotInitialized); }
    static AppError vault_already_initialized() {
        return AppError(ErrorKind::VaultAlreadyInitialized);
    }
    static AppError invalid_password() { return AppError(ErrorKind::InvalidPassword); }
    static AppError validation(std::string text) {
        return {ErrorKind::Validation, std::move(text)};
    }
    static AppError not_found(std::string text) { return {ErrorKind::NotFound, std::move(text)}; }
    static AppError database(std::string text) { return {ErrorKind::Database, std::move(text)}; }
    static AppError crypto(std::string text) { return {ErrorKind::Crypto, std::move(text)}; }
    // The AWS kinds keep the code in m_text and the message in m_message; all other kinds leave
    // m_message empty.
    static AppError aws(std::string code, std::string message) {
        return {ErrorKind::Aws, std::move(code), std::move(message)};
    }
    static AppError aws_access_denied(std::string code, std::string message) {
        return {ErrorKind::AwsAccessDenied, std::move(code), std::move(message)};
    }
    static AppError ownership(std::string text) { return {ErrorKind::Ownership, std::move(text)}; }
    static AppError drift(std::string text) { return {ErrorKind::Drift, std::move(text)}; }
    static AppError confirmation_required(std::string text) {
        return {ErrorKind::ConfirmationRequired, std::move(text)};
    }
    static AppError unsupported(std::string text) {
        return {ErrorKind::Unsupported, std::move(text)};
    }
    static AppError internal(std::string text) { return {ErrorKind::Internal, std::move(text)}; }

    // The poisoned-lock errors of the three guarded members of the application state.
    static AppError db_lock_poisoned() { return database("database lock poisoned"); }
    static AppError vault_state_poisoned() { return internal("vault state poisoned"); }
    static AppError sso_state_poisoned() { return internal("sso state poisoned"); }

    ErrorKind kind() const { return m_kind; }
    // The wire code, such as "vault_locked".
    const char* code() const;
    // The single text of one-text kinds; the AWS error code for the two AWS kinds.
    const std::string& text() const { return m_text; }
    // The AWS message of the two AWS kinds (empty otherwise).
    const std::string& aws_message() const { return m_message; }
    bool is_aws() const { return m_kind == ErrorKind::Aws || m_kind == ErrorKind::AwsAccessDenied; }

    // Two errors are equal only when the kind and both strings match.
    bool operator==(const AppError&) const = default;

  private:
    // Private, so each kind can only be made with the strings its factory gives it.
    explicit AppError(ErrorKind kind) : m_kind(kind) {}
    AppError(ErrorKind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}
    AppError(ErrorKind kind, std::string code, std::string message)
        : m_kind(kind), m_text(std::move(code)), m_message(std::move(message)) {}

    ErrorKind m_kind;
    std::string m_text;
    std::string m_message;
};

// The sentence the user sees.
std::string app_error_display(const AppError& error);
// The rejection envelope {"code", "message"[, "aws_code"]}.
json::Value app_error_value(const AppError& error);
AppError validation_error(std::string text);
// A JSON write or read failure: kind internal, "serialization error: " + description.
AppError json_error(const std::string& description);

// Expected<T, E>: a value or an error; Result<T> is Expected<T, AppError>.
template <typename T, typename E>
class [[nodiscard]] Expected {
  public:
    // Implicit, so a function returning Result<T> can simply return a T or an AppError.
    Expected(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    // std::get throws std::bad_variant_access when this holds an error, so check ok() first.
    T& value() & { return std::get<0>(m_data); }
    const T& value() const& { return std::get<0>(m_data); }
    // Rvalue form moves the value out; ORVANE_TRY_ASSIGN relies on it.
    T&& value() && { return std::get<0>(std::move(m_data)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Throws std::bad_variant_access when this holds a value.
    const E& error() const& { return std::get<1>(m_data); }
    E&& error() && { return std::get<1>(std::move(m_data)); }

  private:
    std::variant<T, E> m_data;
};

template <typename E>
class [[nodiscard]] Expected<void, E> {
  public:
    // A default-made Status means success.
    Expected() = default;
    Expected(E error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    // Call only when ok() is false: on success the optional is empty.
    const E& error() const& { return *m_error; }
    E&& error() && { return std::move(*m_error); }

  private:
    std::optional<E> m_error;
};

template <typename T>
using Result = Expected<T, AppError>;

using Status = Result<void>;

}  // namespace orvane

// Early return on failure: ORVANE_TRY(status_expr); ORVANE_TRY_ASSIGN(var, result_expr);
#define ORVANE_CONCAT_INNER(a, b) a##b
// The two-step paste lets __LINE__ expand to its number before it is joined into a name.
#define ORVANE_CONCAT(a, b) ORVANE_CONCAT_INNER(a, b)
// Evaluates expr once; do/while(0) makes the macro a single statement that is safe inside an
// unbraced if.
#define ORVANE_TRY(expr)                                  \
    do {                                                  \
        auto orvane_try_result_ = (expr);                 \
        if (!orvane_try_result_.ok())                     \
            return std::move(orvane_try_result_).error(); \
    } while (0)
// Expands to several statements with no enclosing block, so it cannot be the body of an unbraced
// if; lhs may be a declaration such as "auto x".
#define ORVANE_TRY_ASSIGN_IMPL(tmp, lhs, expr) \
    auto tmp = (expr);                         \
    if (!tmp.ok())                             \
        return std::move(tmp).error();         \
    lhs = std::move(tmp).value()
// __LINE__ gives each temporary its own name, so two uses on one line would clash.
#define ORVANE_TRY_ASSIGN(lhs, expr) \
    ORVANE_TRY_ASSIGN_IMPL(ORVANE_CONCAT(orvane_try_tmp_, __LINE__), lhs, expr)
