/*
 * Turns the credential enums into their stored words and back through enum_word and
 * enum_from_word, each parser falling back to a fixed default for unknown text. credential_status
 * derives one overall status from the provision, remote and policy states and the keys. The reader
 * fills a CredentialRecord from its JSON object and accepts a status field without keeping it,
 * because the status is always derived.
 */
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
    // The index is the enumerator's integer value, so these seven names must stay in the order of
    // the CredentialStatus enumerators.
    static constexpr std::array<std::string_view, 7> names = {
        "ActiveInAws",        "InactiveInAws",   "DeletedInAws", "LocalOnly",
        "MissingLocalSecret", "AwsStateUnknown", "SyncRequired"};
    return names[static_cast<std::size_t>(value)];
}

// Unknown text never fails: an unknown environment becomes Development, and an unknown provision
// word becomes Pending, which credential_status then reports as LocalOnly.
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

// The order of the checks breaks ties: provision state, then a missing remote user, then policy
// drift, then the keys. For example, keys [Active without secret, Unknown] give AwsStateUnknown,
// because Unknown is tested before the missing secret.
CredentialStatus credential_status(const CredentialRecord& record) {
    switch (record.provision_state) {
        case ProvisionState::Deprovisioned:
            return CredentialStatus::DeletedInAws;
        case ProvisionState::Pending:
            return CredentialStatus::LocalOnly;
        case ProvisionState::Complete:
            break;
        // Any other provision state gives SyncRequired without looking at the keys.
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
        // Deleted keys count for nothing except telling a record with no keys from one whose keys
        // are all gone.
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
    // No keys at all gives LocalOnly, while two Deleted keys give DeletedInAws.
    if (!any_live)
        return record.keys.empty() ? CredentialStatus::LocalOnly : CredentialStatus::DeletedInAws;
    if (any_unknown)
        return CredentialStatus::AwsStateUnknown;
    if (any_active_without_secret)
        return CredentialStatus::MissingLocalSecret;
    // Every live key is known here and each active key has its secret: [Inactive, Active] gives
    // ActiveInAws, and [Inactive] alone gives InactiveInAws.
    return any_active ? CredentialStatus::ActiveInAws : CredentialStatus::InactiveInAws;
}

AccessKey clone_access_key(const AccessKey& key) {
    return key;
}

// ---- Reader ------------------------------------------------------------------------------------

std::optional<json::Error> read(const json::Value& v, CredentialRecord& out) {
    CredentialRecord c;
    // This local is the only target for the wire status; nothing in c receives it.
    CredentialStatus status = CredentialStatus::AwsStateUnknown;
    // Each field is read into the local record c, so out stays untouched when the object fails to
    // read.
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
    // The key list may be absent from the object; it then stays empty.
    r.defaulted("keys", c.keys);
    r.defaulted("status", status);  // checked, then derived again on every write
    // The field calls are not checked one by one; finish() yields the error, if there is one, and
    // only then is out replaced.
    if (auto e = r.finish())
        return e;
    out = std::move(c);
    return std::nullopt;
}

}  // namespace orvane::store
