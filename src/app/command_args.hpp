/*
 * Each record pairs its members with a constexpr describe table that gives the camelCase key for
 * each member. CommandCall::read_args reads the members in that table's order, and the
 * dispatcher's contract maps each member type to a kind: std::string and SecretString become Text,
 * bool becomes Boolean, and std::optional<std::string> becomes OptionalText. A member's default
 * value only seeds the empty record before reading. Any member that is not optional is still read
 * through require, so its key must be present.
 */
#pragma once
// The argument records that several commands share, each member named by its key. A command
// whose arguments name a record of a higher layer declares its argument record beside its body.

#include <optional>
#include <string>

#include "base/json_record.hpp"
#include "base/secret.hpp"

namespace orvane::app {

// One required text under key "id"; any string passes here, including an empty one.
struct IdArgs {
    std::string id;
};
constexpr auto describe(const IdArgs*) {
    return json::record<IdArgs>("IdArgs", json::field("id", &IdArgs::id));
}

struct KeyIdArgs {
    std::string key_id;
};
constexpr auto describe(const KeyIdArgs*) {
    return json::record<KeyIdArgs>("KeyIdArgs", json::field("keyId", &KeyIdArgs::key_id));
}

// SecretString shows in the contract as plain Text, the same as std::string. The call's argument
// texts are zeroed when the CommandCall is destroyed.
struct PasswordArgs {
    SecretString password;
};
constexpr auto describe(const PasswordArgs*) {
    return json::record<PasswordArgs>("PasswordArgs",
                                      json::field("password", &PasswordArgs::password));
}

// Members are read in table order, so when both keys are missing the rejection names
// currentPassword, because the first failure throws.
struct ChangePasswordArgs {
    SecretString current_password;
    SecretString new_password;
};
constexpr auto describe(const ChangePasswordArgs*) {
    return json::record<ChangePasswordArgs>(
        "ChangePasswordArgs", json::field("currentPassword", &ChangePasswordArgs::current_password),
        json::field("newPassword", &ChangePasswordArgs::new_password));
}

struct BackupPasswordArgs {
    SecretString backup_password;
};
constexpr auto describe(const BackupPasswordArgs*) {
    return json::record<BackupPasswordArgs>(
        "BackupPasswordArgs", json::field("backupPassword", &BackupPasswordArgs::backup_password));
}

struct FlowIdArgs {
    std::string flow_id;
};
constexpr auto describe(const FlowIdArgs*) {
    return json::record<FlowIdArgs>("FlowIdArgs", json::field("flowId", &FlowIdArgs::flow_id));
}

struct AccountPkArgs {
    std::string account_pk;
};
constexpr auto describe(const AccountPkArgs*) {
    return json::record<AccountPkArgs>("AccountPkArgs",
                                       json::field("accountPk", &AccountPkArgs::account_pk));
}

// An absent accountPk and a null one both leave account_pk empty. Any other value must read as a
// string or the call is rejected.
struct OptionalAccountPkArgs {
    std::optional<std::string> account_pk;
};
constexpr auto describe(const OptionalAccountPkArgs*) {
    return json::record<OptionalAccountPkArgs>(
        "OptionalAccountPkArgs", json::field("accountPk", &OptionalAccountPkArgs::account_pk));
}

struct SsoStartArgs {
    std::string start_url;
    std::string sso_region;
};
constexpr auto describe(const SsoStartArgs*) {
    return json::record<SsoStartArgs>("SsoStartArgs",
                                      json::field("startUrl", &SsoStartArgs::start_url),
                                      json::field("ssoRegion", &SsoStartArgs::sso_region));
}

// The false default does not make deleteLocalRecord optional. The call {"id":"x"} is rejected with
// "missing required key deleteLocalRecord".
struct CleanupArgs {
    std::string id;
    bool delete_local_record = false;
};
constexpr auto describe(const CleanupArgs*) {
    return json::record<CleanupArgs>(
        "CleanupArgs", json::field("id", &CleanupArgs::id),
        json::field("deleteLocalRecord", &CleanupArgs::delete_local_record));
}

// All three keys are required for the same reason as in CleanupArgs. Only the JSON reader decides
// what counts as a boolean.
struct DeleteUserArgs {
    std::string id;
    bool remove_dependencies = false;
    bool delete_local_record = false;
};
constexpr auto describe(const DeleteUserArgs*) {
    return json::record<DeleteUserArgs>(
        "DeleteUserArgs", json::field("id", &DeleteUserArgs::id),
        json::field("removeDependencies", &DeleteUserArgs::remove_dependencies),
        json::field("deleteLocalRecord", &DeleteUserArgs::delete_local_record));
}

// field is taken as free text here; nothing in this record limits which names it may hold.
struct KeyCopyArgs {
    std::string key_id;
    std::string field;
};
constexpr auto describe(const KeyCopyArgs*) {
    return json::record<KeyCopyArgs>("KeyCopyArgs", json::field("keyId", &KeyCopyArgs::key_id),
                                     json::field("field", &KeyCopyArgs::field));
}

struct KeyActiveArgs {
    std::string key_id;
    bool active = false;
};
constexpr auto describe(const KeyActiveArgs*) {
    return json::record<KeyActiveArgs>("KeyActiveArgs",
                                       json::field("keyId", &KeyActiveArgs::key_id),
                                       json::field("active", &KeyActiveArgs::active));
}

struct BucketInspectArgs {
    std::string account_pk;
    std::string name;
};
constexpr auto describe(const BucketInspectArgs*) {
    return json::record<BucketInspectArgs>("BucketInspectArgs",
                                           json::field("accountPk", &BucketInspectArgs::account_pk),
                                           json::field("name", &BucketInspectArgs::name));
}

}  // namespace orvane::app
