#pragma once
// The records of a managed credential (CredentialRecord with its CredentialMetadata and
// AccessKey list), their state enumerations, the derived CredentialStatus, and their JSON forms,
// the credential's being CredentialWire.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_record.hpp"
#include "store/policy_config.hpp"

namespace orvane::store {

enum class ProvisionState {
    Pending,
    UserCreated,
    PolicyCreated,
    PolicyAttached,
    KeyCreated,
    Complete,
    SecretLost,
    Failed,
    Deprovisioned,
};
inline constexpr std::array<std::string_view, 9> k_provision_state_words = {
    "pending",  "user_created", "policy_created", "policy_attached", "key_created",
    "complete", "secret_lost",  "failed",         "deprovisioned"};

enum class RemoteState { Present, Missing, Unknown };
inline constexpr std::array<std::string_view, 3> k_remote_state_words = {"present", "missing",
                                                                         "unknown"};

enum class PolicyState { InSync, Drift, Missing, Unknown };
inline constexpr std::array<std::string_view, 4> k_policy_state_words = {"in_sync", "drift",
                                                                         "missing", "unknown"};

enum class AwsKeyStatus { Active, Inactive, Deleted, Unknown };
inline constexpr std::array<std::string_view, 4> k_key_status_words = {"active", "inactive",
                                                                       "deleted", "unknown"};

enum class Environment { Development, Staging, Production };
inline constexpr std::array<std::string_view, 3> k_environment_words = {"development", "staging",
                                                                        "production"};

enum class CredentialStatus {
    ActiveInAws,
    InactiveInAws,
    DeletedInAws,
    LocalOnly,
    MissingLocalSecret,
    AwsStateUnknown,
    SyncRequired,
};
inline constexpr std::array<std::string_view, 7> k_credential_status_words = {
    "active_in_aws",        "inactive_in_aws",   "deleted_in_aws", "local_only",
    "missing_local_secret", "aws_state_unknown", "sync_required"};

std::string_view provision_state_word(ProvisionState value);
std::string_view remote_state_word(RemoteState value);
std::string_view policy_state_word(PolicyState value);
std::string_view key_status_word(AwsKeyStatus value);
std::string_view environment_word(Environment value);
std::string_view credential_status_word(CredentialStatus value);
// The name shown in the change lines of the reconcile sweep, such as "ActiveInAws".
std::string_view credential_status_display_name(CredentialStatus value);

// Lenient readings of the stored columns: an unknown word gives the fallback.
Environment parse_environment(std::string_view word);         // development
ProvisionState parse_provision_state(std::string_view word);  // pending
RemoteState parse_remote_state(std::string_view word);        // unknown
PolicyState parse_policy_state(std::string_view word);        // unknown
AwsKeyStatus parse_key_status(std::string_view word);         // unknown

struct CredentialMetadata {
    std::string name;
    std::optional<std::string> purpose;
    std::optional<std::string> application;
    std::optional<std::string> owner;
    Environment environment = Environment::Development;
    std::optional<std::string> description;

    bool operator==(const CredentialMetadata&) const = default;
};

struct AccessKey {
    std::string id;
    std::string credential_id;
    std::string access_key_id;
    AwsKeyStatus aws_status = AwsKeyStatus::Unknown;
    bool secret_available = false;
    bool external = false;
    std::string created_at;
    std::optional<std::string> last_used_at;
    std::optional<std::string> last_used_service;
    std::optional<std::string> last_used_region;
    std::optional<std::string> last_verified_at;
    std::optional<std::string> deactivated_at;
    std::optional<std::string> deleted_at;
    std::optional<std::string> note;

    bool operator==(const AccessKey&) const = default;
};

struct CredentialRecord {
    std::string id;
    std::string workspace_id;
    std::string account_pk;  // empty when the account record has been removed
    std::string aws_account_id;
    CredentialMetadata metadata;
    std::string user_name;
    std::optional<std::string> user_arn;
    std::string policy_name;
    std::optional<std::string> policy_arn;
    std::optional<std::string> permission_boundary_arn;
    PolicyConfig policy_config;
    std::string policy_document;
    std::string policy_hash;
    ProvisionState provision_state = ProvisionState::Pending;
    std::optional<std::string> provision_error;
    RemoteState remote_state = RemoteState::Unknown;
    PolicyState policy_state = PolicyState::Unknown;
    std::string ownership_marker;
    std::optional<std::string> rotation_due_at;
    std::optional<std::string> last_verified_at;
    std::string created_at;
    std::string updated_at;
    std::vector<AccessKey> keys;  // oldest first

    bool operator==(const CredentialRecord&) const = default;
};

// The summary shown to the user; the first rule that applies decides.
CredentialStatus credential_status(const CredentialRecord& record);

AccessKey clone_access_key(const AccessKey& key);

// ---- JSON forms ----------------------------------------------------------------------------
//
// Each record's JSON form is its table below: json::to_json writes it, json::read reads it.
// The state enumerations are read strictly by their words (the stored columns use the lenient
// parse_* readings above).

constexpr auto describe(const ProvisionState*) {
    return json::enumeration<ProvisionState>("ProvisionState", k_provision_state_words);
}
constexpr auto describe(const RemoteState*) {
    return json::enumeration<RemoteState>("RemoteState", k_remote_state_words);
}
constexpr auto describe(const PolicyState*) {
    return json::enumeration<PolicyState>("PolicyState", k_policy_state_words);
}
constexpr auto describe(const AwsKeyStatus*) {
    return json::enumeration<AwsKeyStatus>("AwsKeyStatus", k_key_status_words);
}
constexpr auto describe(const Environment*) {
    return json::enumeration<Environment>("Environment", k_environment_words);
}
constexpr auto describe(const CredentialStatus*) {
    return json::enumeration<CredentialStatus>("CredentialStatus", k_credential_status_words);
}

constexpr auto describe(const CredentialMetadata*) {
    using M = CredentialMetadata;
    return json::record<M>(
        "CredentialMetadata", json::field("name", &M::name), json::field("purpose", &M::purpose),
        json::field("application", &M::application), json::field("owner", &M::owner),
        json::field("environment", &M::environment), json::field("description", &M::description));
}

constexpr auto describe(const AccessKey*) {
    using K = AccessKey;
    return json::record<K>(
        "AccessKey", json::field("id", &K::id), json::field("credentialId", &K::credential_id),
        json::field("accessKeyId", &K::access_key_id), json::field("awsStatus", &K::aws_status),
        json::field("secretAvailable", &K::secret_available), json::field("external", &K::external),
        json::field("createdAt", &K::created_at), json::field("lastUsedAt", &K::last_used_at),
        json::field("lastUsedService", &K::last_used_service),
        json::field("lastUsedRegion", &K::last_used_region),
        json::field("lastVerifiedAt", &K::last_verified_at),
        json::field("deactivatedAt", &K::deactivated_at), json::field("deletedAt", &K::deleted_at),
        json::field("note", &K::note));
}

// The CredentialWire: the record with its status derived at the moment of writing. The same
// bytes are the command answers and the credentials of a backup file.
constexpr auto describe(const CredentialRecord*) {
    using C = CredentialRecord;
    return json::record<C>(
        "CredentialWire", json::field("id", &C::id), json::field("workspaceId", &C::workspace_id),
        json::field("accountPk", &C::account_pk), json::field("awsAccountId", &C::aws_account_id),
        json::field("metadata", &C::metadata), json::field("userName", &C::user_name),
        json::field("userArn", &C::user_arn), json::field("policyName", &C::policy_name),
        json::field("policyArn", &C::policy_arn),
        json::field("permissionBoundaryArn", &C::permission_boundary_arn),
        json::field("policyConfig", &C::policy_config),
        json::field("policyDocument", &C::policy_document),
        json::field("policyHash", &C::policy_hash),
        json::field("provisionState", &C::provision_state),
        json::field("provisionError", &C::provision_error),
        json::field("remoteState", &C::remote_state), json::field("policyState", &C::policy_state),
        json::field("ownershipMarker", &C::ownership_marker),
        json::field("rotationDueAt", &C::rotation_due_at),
        json::field("lastVerifiedAt", &C::last_verified_at),
        json::field("createdAt", &C::created_at), json::field("updatedAt", &C::updated_at),
        json::defaulted("keys", &C::keys), json::derived("status", &credential_status));
}

// Reads a CredentialWire. A reader of its own: a `status` that is present must still be one of
// the words (a backup with a mistyped status is refused, not quietly re-derived), and the
// array form counts it as the last element, neither of which the generic reader does for a
// derived member. The status is then dropped and derived again on every write.
std::optional<json::Error> read(const json::Value& v, CredentialRecord& out);

}  // namespace orvane::store
