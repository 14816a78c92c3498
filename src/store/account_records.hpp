#pragma once
// The records of one connected AWS account (AwsAccount, AuthMethod, PermissionCheck,
// AccountStatus, AccountSecret) with their field tables, and the hand reader and writer of the
// two whose JSON form no table can say (the tagged AuthMethod and the sealed AccountSecret).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/secret.hpp"

namespace orvane::store {

enum class PermissionDecision { Allowed, Denied, Unknown };
inline constexpr std::array<std::string_view, 3> k_permission_decision_words = {"allowed", "denied",
                                                                                "unknown"};
constexpr auto describe(const PermissionDecision*) {
    return json::enumeration<PermissionDecision>("PermissionDecision", k_permission_decision_words);
}

enum class AccountStatus { Connected, Disconnected, Expired, Error, Unknown };
inline constexpr std::array<std::string_view, 5> k_account_status_words = {
    "connected", "disconnected", "expired", "error", "unknown"};
std::string_view account_status_word(AccountStatus status);
// The lenient reading of the stored column: any other text is Unknown.
AccountStatus parse_account_status(std::string_view word);
constexpr auto describe(const AccountStatus*) {
    return json::enumeration<AccountStatus>("AccountStatus", k_account_status_words);
}

struct PermissionCheck {
    std::string action;
    PermissionDecision decision = PermissionDecision::Unknown;
    bool operator==(const PermissionCheck&) const = default;
};
constexpr auto describe(const PermissionCheck*) {
    using P = PermissionCheck;
    return json::record<P>("PermissionCheck", json::field("action", &P::action),
                           json::field("decision", &P::decision));
}

// A value held on the heap so that a record can contain itself; copies are deep.
template <typename T>
class Boxed {
  public:
    Boxed() : m_ptr(std::make_unique<T>()) {}
    Boxed(T value) : m_ptr(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : m_ptr(std::make_unique<T>(*other.m_ptr)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other)
            m_ptr = std::make_unique<T>(*other.m_ptr);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    T& operator*() { return *m_ptr; }
    const T& operator*() const { return *m_ptr; }
    T* operator->() { return m_ptr.get(); }
    const T* operator->() const { return m_ptr.get(); }
    bool operator==(const Boxed& other) const { return *m_ptr == *other.m_ptr; }

  private:
    std::unique_ptr<T> m_ptr;
};

// How an account signs in to AWS. "assume_role" wraps a complete base method.
struct AuthMethod {
    struct Sso {
        std::string start_url;
        std::string sso_region;
        std::string account_id;
        std::string role_name;
        bool operator==(const Sso&) const = default;
    };
    struct Profile {
        std::string profile_name;
        bool operator==(const Profile&) const = default;
    };
    struct StaticKeys {
        std::string access_key_id;
        bool has_session_token = false;
        bool operator==(const StaticKeys&) const = default;
    };
    struct AssumeRole {
        Boxed<AuthMethod> base;
        std::string role_arn;
        std::optional<std::string> external_id;
        std::optional<std::string> session_name;
        std::optional<std::string> mfa_serial;
        bool operator==(const AssumeRole&) const = default;
    };

    std::variant<Sso, Profile, StaticKeys, AssumeRole> method;

    bool operator==(const AuthMethod&) const = default;
};

inline constexpr std::array<std::string_view, 4> k_auth_method_tags = {"sso", "profile",
                                                                       "access_key", "assume_role"};
// Written and read as an object tagged by "type"; an "assume_role" method wraps its base.
constexpr auto describe(const AuthMethod*) {
    return json::opaque<AuthMethod>(
        "AuthMethod",
        "| { type: \"sso\"; startUrl: string; ssoRegion: string; accountId: string; roleName: "
        "string }\n  | { type: \"profile\"; profileName: string }\n  | { type: \"access_key\"; "
        "accessKeyId: string; hasSessionToken: boolean }\n  | { type: \"assume_role\"; base: "
        "AuthMethod; roleArn: string; externalId: string | null; sessionName: string | null; "
        "mfaSerial: string | null }");
}

// The innermost method: `base` followed through "assume_role" methods.
const AuthMethod& innermost_auth_method(const AuthMethod& method);
// An independent deep copy.
AuthMethod clone_auth_method(const AuthMethod& method);

struct AwsAccount {
    std::string id;
    std::string workspace_id;
    std::string display_name;
    std::optional<std::string> account_id;
    std::optional<std::string> alias;
    AuthMethod auth_method;
    std::string region;
    AccountStatus status = AccountStatus::Unknown;
    std::optional<std::string> status_message;
    std::optional<std::string> caller_arn;
    bool is_root_identity = false;
    std::optional<std::string> last_connected_at;
    std::optional<std::string> notes;
    std::vector<PermissionCheck> permission_checks;
    std::string created_at;
    std::string updated_at;

    bool operator==(const AwsAccount&) const = default;
};
constexpr auto describe(const AwsAccount*) {
    using A = AwsAccount;
    return json::record<A>(
        "AwsAccount", json::field("id", &A::id), json::field("workspaceId", &A::workspace_id),
        json::field("displayName", &A::display_name), json::field("accountId", &A::account_id),
        json::field("alias", &A::alias), json::field("authMethod", &A::auth_method),
        json::field("region", &A::region), json::field("status", &A::status),
        json::field("statusMessage", &A::status_message), json::field("callerArn", &A::caller_arn),
        json::field("isRootIdentity", &A::is_root_identity),
        json::field("lastConnectedAt", &A::last_connected_at), json::field("notes", &A::notes),
        json::field("permissionChecks", &A::permission_checks),
        json::field("createdAt", &A::created_at), json::field("updatedAt", &A::updated_at));
}

// The account's secret material; it exists in the clear only between opening and use.
struct AccountSecret {
    struct StaticKeys {
        SecretString secret_access_key;
        std::optional<SecretString> session_token;
    };
    struct Sso {
        SecretString access_token;
        std::int64_t expires_at = 0;
        std::string client_id;
        SecretString client_secret;
        std::int64_t client_secret_expires_at = 0;
    };

    std::variant<StaticKeys, Sso> secret;
};

inline constexpr std::array<std::string_view, 2> k_account_secret_tags = {"access_key", "sso"};

// ---- Hand readers and writers ------------------------------------------------------------------

// The tagged form of a sign-in method (found by argument-dependent lookup from the generic
// reader and writer of the records that hold one).
json::Value to_json(const AuthMethod& method);
std::optional<json::Error> read(const json::Value& v, AuthMethod& out);

// The compact JSON text of the secret, built straight into a buffer that wipes itself.
SecretString serialize_account_secret(const AccountSecret& secret);
// Reads an AccountSecret from its JSON text. Every copy of the text made while parsing is
// overwritten before it is released; the caller wipes its own text.
Expected<AccountSecret, json::Error> deserialize_account_secret(std::string_view text);

}  // namespace orvane::store
