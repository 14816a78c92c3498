#pragma once
// The records of a managed credential (CredentialRecord with its CredentialMetadata and
// AccessKey list), their state enumerations, the derived CredentialStatus, and the JSON form
// CredentialWire with its writer and strict reader.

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
};

// The summary shown to the user; the first rule that applies decides.
CredentialStatus credential_status(const CredentialRecord& record);

AccessKey clone_access_key(const AccessKey& key);

// ---- Writers -----------------------------------------------------------------------------------

json::Value write_credential_metadata(const CredentialMetadata& metadata);
json::Value write_access_key(const AccessKey& key);
// The CredentialWire object, its status derived at the moment of writing.
json::Value write_credential_wire(const CredentialRecord& record);
json::Value write_credential_list(const std::vector<CredentialRecord>& records);

// ---- Readers -----------------------------------------------------------------------------------

std::optional<json::Error> read(const json::Value& v, ProvisionState& out);
std::optional<json::Error> read(const json::Value& v, RemoteState& out);
std::optional<json::Error> read(const json::Value& v, PolicyState& out);
std::optional<json::Error> read(const json::Value& v, AwsKeyStatus& out);
std::optional<json::Error> read(const json::Value& v, Environment& out);
std::optional<json::Error> read(const json::Value& v, CredentialStatus& out);
inline constexpr std::string_view kCredentialMetadataFields[] = {
    "name", "purpose", "application", "owner", "environment", "description"};
inline constexpr json::RecordShape kCredentialMetadataShape{"CredentialMetadata",
                                                            kCredentialMetadataFields};
constexpr auto describe(const Environment*) {
    return json::enumeration<Environment>("Environment", k_environment_words);
}
constexpr auto describe(const CredentialMetadata*) {
    return json::record<CredentialMetadata>(
        "CredentialMetadata", json::field("name", &CredentialMetadata::name),
        json::field("purpose", &CredentialMetadata::purpose),
        json::field("application", &CredentialMetadata::application),
        json::field("owner", &CredentialMetadata::owner),
        json::field("environment", &CredentialMetadata::environment),
        json::field("description", &CredentialMetadata::description));
}
std::optional<json::Error> read(const json::Value& v, CredentialMetadata& out);
std::optional<json::Error> read(const json::Value& v, AccessKey& out);
// Reads a CredentialWire; its `status` is checked and dropped.
std::optional<json::Error> read(const json::Value& v, CredentialRecord& out);

inline std::optional<json::Error> read_credential_metadata(const json::Value& v,
                                                           CredentialMetadata& out) {
    return read(v, out);
}
inline std::optional<json::Error> read_credential_wire(const json::Value& v,
                                                       CredentialRecord& out) {
    return read(v, out);
}
std::optional<json::Error> read_credential_list(const json::Value& v,
                                                std::vector<CredentialRecord>& out);
std::optional<json::Error> read_access_key_list(const json::Value& v, std::vector<AccessKey>& out);

}  // namespace orvane::store
