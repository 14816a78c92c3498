#include "store/credential_records.hpp"

#include <algorithm>
#include <utility>

#include "store/enum_words.hpp"

namespace orvane::store {

std::string_view provision_state_word(ProvisionState value) {
    return enum_word(k_provision_state_words, value);
}
std::string_view remote_state_word(RemoteState value) {
    return enum_word(k_remote_state_words, value);
}
std::string_view policy_state_word(PolicyState value) {
    return enum_word(k_policy_state_words, value);
}
std::string_view key_status_word(AwsKeyStatus value) {
    return enum_word(k_key_status_words, value);
}
std::string_view environment_word(Environment value) {
    return enum_word(k_environment_words, value);
}
std::string_view credential_status_word(CredentialStatus value) {
    return enum_word(k_credential_status_words, value);
}

std::string_view credential_status_display_name(CredentialStatus value) {
    static constexpr std::array<std::string_view, 7> names = {
        "ActiveInAws",        "InactiveInAws",   "DeletedInAws", "LocalOnly",
        "MissingLocalSecret", "AwsStateUnknown", "SyncRequired"};
    return names[static_cast<std::size_t>(value)];
}

Environment parse_environment(std::string_view word) {
    return enum_from_word(k_environment_words, word, Environment::Development);
}
ProvisionState parse_provision_state(std::string_view word) {
    return enum_from_word(k_provision_state_words, word, ProvisionState::Pending);
}
RemoteState parse_remote_state(std::string_view word) {
    return enum_from_word(k_remote_state_words, word, RemoteState::Unknown);
}
PolicyState parse_policy_state(std::string_view word) {
    return enum_from_word(k_policy_state_words, word, PolicyState::Unknown);
}
AwsKeyStatus parse_key_status(std::string_view word) {
    return enum_from_word(k_key_status_words, word, AwsKeyStatus::Unknown);
}

CredentialStatus credential_status(const CredentialRecord& record) {
    switch (record.provision_state) {
        case ProvisionState::Deprovisioned:
            return CredentialStatus::DeletedInAws;
        case ProvisionState::Pending:
            return CredentialStatus::LocalOnly;
        case ProvisionState::Complete:
            break;
        default:
            return CredentialStatus::SyncRequired;
    }
    if (record.remote_state == RemoteState::Missing)
        return CredentialStatus::DeletedInAws;
    if (record.policy_state == PolicyState::Drift || record.policy_state == PolicyState::Missing)
        return CredentialStatus::SyncRequired;

    bool any_live = false;
    bool any_unknown = false;
    bool any_active = false;
    bool any_active_without_secret = false;
    for (const auto& key : record.keys) {
        if (key.aws_status == AwsKeyStatus::Deleted)
            continue;
        any_live = true;
        if (key.aws_status == AwsKeyStatus::Unknown)
            any_unknown = true;
        if (key.aws_status == AwsKeyStatus::Active) {
            any_active = true;
            if (!key.secret_available)
                any_active_without_secret = true;
        }
    }
    if (!any_live)
        return record.keys.empty() ? CredentialStatus::LocalOnly : CredentialStatus::DeletedInAws;
    if (any_unknown)
        return CredentialStatus::AwsStateUnknown;
    if (any_active_without_secret)
        return CredentialStatus::MissingLocalSecret;
    return any_active ? CredentialStatus::ActiveInAws : CredentialStatus::InactiveInAws;
}

AccessKey clone_access_key(const AccessKey& key) {
    return key;
}

// ---- Writers -----------------------------------------------------------------------------------

namespace {

json::Value optional_text(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value();
}

}  // namespace

json::Value write_credential_metadata(const CredentialMetadata& m) {
    json::Value out = json::Value::object();
    out.members().reserve(6);
    out.add("name", m.name);
    out.add("purpose", optional_text(m.purpose));
    out.add("application", optional_text(m.application));
    out.add("owner", optional_text(m.owner));
    out.add("environment", environment_word(m.environment));
    out.add("description", optional_text(m.description));
    return out;
}

json::Value write_access_key(const AccessKey& k) {
    json::Value out = json::Value::object();
    out.members().reserve(14);
    out.add("id", k.id);
    out.add("credentialId", k.credential_id);
    out.add("accessKeyId", k.access_key_id);
    out.add("awsStatus", key_status_word(k.aws_status));
    out.add("secretAvailable", k.secret_available);
    out.add("external", k.external);
    out.add("createdAt", k.created_at);
    out.add("lastUsedAt", optional_text(k.last_used_at));
    out.add("lastUsedService", optional_text(k.last_used_service));
    out.add("lastUsedRegion", optional_text(k.last_used_region));
    out.add("lastVerifiedAt", optional_text(k.last_verified_at));
    out.add("deactivatedAt", optional_text(k.deactivated_at));
    out.add("deletedAt", optional_text(k.deleted_at));
    out.add("note", optional_text(k.note));
    return out;
}

json::Value write_credential_wire(const CredentialRecord& r) {
    json::Value out = json::Value::object();
    // Sized once: a list of thousands of credentials otherwise moves every member many times.
    out.members().reserve(24);
    out.add("id", r.id);
    out.add("workspaceId", r.workspace_id);
    out.add("accountPk", r.account_pk);
    out.add("awsAccountId", r.aws_account_id);
    out.add("metadata", write_credential_metadata(r.metadata));
    out.add("userName", r.user_name);
    out.add("userArn", optional_text(r.user_arn));
    out.add("policyName", r.policy_name);
    out.add("policyArn", optional_text(r.policy_arn));
    out.add("permissionBoundaryArn", optional_text(r.permission_boundary_arn));
    out.add("policyConfig", write_policy_config(r.policy_config));
    out.add("policyDocument", r.policy_document);
    out.add("policyHash", r.policy_hash);
    out.add("provisionState", provision_state_word(r.provision_state));
    out.add("provisionError", optional_text(r.provision_error));
    out.add("remoteState", remote_state_word(r.remote_state));
    out.add("policyState", policy_state_word(r.policy_state));
    out.add("ownershipMarker", r.ownership_marker);
    out.add("rotationDueAt", optional_text(r.rotation_due_at));
    out.add("lastVerifiedAt", optional_text(r.last_verified_at));
    out.add("createdAt", r.created_at);
    out.add("updatedAt", r.updated_at);
    json::Value keys = json::Value::array();
    keys.items().reserve(r.keys.size());
    for (const auto& key : r.keys) keys.push_back(write_access_key(key));
    out.add("keys", std::move(keys));
    out.add("status", credential_status_word(credential_status(r)));
    return out;
}

json::Value write_credential_list(const std::vector<CredentialRecord>& records) {
    json::Value out = json::Value::array();
    out.items().reserve(records.size());
    for (const auto& record : records) out.push_back(write_credential_wire(record));
    return out;
}

// ---- Readers -----------------------------------------------------------------------------------

std::optional<json::Error> read(const json::Value& v, ProvisionState& out) {
    return read_enum(v, k_provision_state_words, out);
}
std::optional<json::Error> read(const json::Value& v, RemoteState& out) {
    return read_enum(v, k_remote_state_words, out);
}
std::optional<json::Error> read(const json::Value& v, PolicyState& out) {
    return read_enum(v, k_policy_state_words, out);
}
std::optional<json::Error> read(const json::Value& v, AwsKeyStatus& out) {
    return read_enum(v, k_key_status_words, out);
}
std::optional<json::Error> read(const json::Value& v, Environment& out) {
    return read_enum(v, k_environment_words, out);
}
std::optional<json::Error> read(const json::Value& v, CredentialStatus& out) {
    return read_enum(v, k_credential_status_words, out);
}

std::optional<json::Error> read(const json::Value& v, CredentialMetadata& out) {
    CredentialMetadata m;
    json::StructReader r(v, kCredentialMetadataShape);
    r.required("name", m.name);
    r.optional("purpose", m.purpose);
    r.optional("application", m.application);
    r.optional("owner", m.owner);
    r.required("environment", m.environment);
    r.optional("description", m.description);
    if (auto e = r.finish())
        return e;
    out = std::move(m);
    return std::nullopt;
}

std::optional<json::Error> read(const json::Value& v, AccessKey& out) {
    AccessKey k;
    json::StructReader r(
        v, "AccessKey",
        {"id", "credentialId", "accessKeyId", "awsStatus", "secretAvailable", "external",
         "createdAt", "lastUsedAt", "lastUsedService", "lastUsedRegion", "lastVerifiedAt",
         "deactivatedAt", "deletedAt", "note"});
    r.required("id", k.id);
    r.required("credentialId", k.credential_id);
    r.required("accessKeyId", k.access_key_id);
    r.required("awsStatus", k.aws_status);
    r.required("secretAvailable", k.secret_available);
    r.required("external", k.external);
    r.required("createdAt", k.created_at);
    r.optional("lastUsedAt", k.last_used_at);
    r.optional("lastUsedService", k.last_used_service);
    r.optional("lastUsedRegion", k.last_used_region);
    r.optional("lastVerifiedAt", k.last_verified_at);
    r.optional("deactivatedAt", k.deactivated_at);
    r.optional("deletedAt", k.deleted_at);
    r.optional("note", k.note);
    if (auto e = r.finish())
        return e;
    out = std::move(k);
    return std::nullopt;
}

std::optional<json::Error> read(const json::Value& v, CredentialRecord& out) {
    CredentialRecord c;
    CredentialStatus status = CredentialStatus::AwsStateUnknown;
    json::StructReader r(v, "CredentialWire",
                         {"id",
                          "workspaceId",
                          "accountPk",
                          "awsAccountId",
                          "metadata",
                          "userName",
                          "userArn",
                          "policyName",
                          "policyArn",
                          "permissionBoundaryArn",
                          "policyConfig",
                          "policyDocument",
                          "policyHash",
                          "provisionState",
                          "provisionError",
                          "remoteState",
                          "policyState",
                          "ownershipMarker",
                          "rotationDueAt",
                          "lastVerifiedAt",
                          "createdAt",
                          "updatedAt",
                          "keys",
                          "status"});
    r.required("id", c.id);
    r.required("workspaceId", c.workspace_id);
    r.required("accountPk", c.account_pk);
    r.required("awsAccountId", c.aws_account_id);
    r.required("metadata", c.metadata);
    r.required("userName", c.user_name);
    r.optional("userArn", c.user_arn);
    r.required("policyName", c.policy_name);
    r.optional("policyArn", c.policy_arn);
    r.optional("permissionBoundaryArn", c.permission_boundary_arn);
    r.required("policyConfig", c.policy_config);
    r.required("policyDocument", c.policy_document);
    r.required("policyHash", c.policy_hash);
    r.required("provisionState", c.provision_state);
    r.optional("provisionError", c.provision_error);
    r.required("remoteState", c.remote_state);
    r.required("policyState", c.policy_state);
    r.required("ownershipMarker", c.ownership_marker);
    r.optional("rotationDueAt", c.rotation_due_at);
    r.optional("lastVerifiedAt", c.last_verified_at);
    r.required("createdAt", c.created_at);
    r.required("updatedAt", c.updated_at);
    r.defaulted("keys", c.keys);
    r.defaulted("status", status);  // checked, then derived again on every write
    if (auto e = r.finish())
        return e;
    out = std::move(c);
    return std::nullopt;
}

std::optional<json::Error> read_credential_list(const json::Value& v,
                                                std::vector<CredentialRecord>& out) {
    return json::read(v, out);
}

std::optional<json::Error> read_access_key_list(const json::Value& v, std::vector<AccessKey>& out) {
    return json::read(v, out);
}

}  // namespace orvane::store
