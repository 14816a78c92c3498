#include "credentials/key_rotation.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "app/audit.hpp"
#include "app/command_args.hpp"
#include "app/dispatcher.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_refresh.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/new_key_secret.hpp"
#include "credentials/provision_request.hpp"

namespace orvane::credentials {

namespace {

using store::CredentialRecord;

constexpr std::int64_t kSecondsPerDay = 86400;

// What both commands start from, read inside the credential's lock.
struct RotationContext {
    AccountContext account;
    CredentialRecord record;
    std::vector<iam::IamKeyMetadata> listed;
};

enum class VaultCheck { None, Required };

Result<RotationContext> open_rotation(app::AppState& state, std::string_view credential_id,
                                      VaultCheck vault) {
    ORVANE_TRY_ASSIGN(AccountContext account, require_account(state, credential_id));
    if (vault == VaultCheck::Required && !app::is_vault_unlocked(state.vault))
        return AppError::vault_locked();
    ORVANE_TRY_ASSIGN(CredentialRecord record, load_credential(state, credential_id));
    ORVANE_TRY(check_connected_account(record, account.identity.account));
    ORVANE_TRY(get_managed_user(*account.iam, record));
    ORVANE_TRY_ASSIGN(std::vector<iam::IamKeyMetadata> listed,
                      account.iam->list_access_keys(record.user_name));
    return RotationContext{std::move(account), std::move(record), std::move(listed)};
}

std::optional<std::int64_t> unix_seconds_of(std::string_view stamp) {
    const auto parsed = clock::parse_rfc3339(stamp);
    if (!parsed)
        return std::nullopt;
    return clock::unix_seconds(*parsed);
}

}  // namespace

std::optional<std::string> next_rotation_due(const CredentialRecord& credential,
                                             std::string_view new_key_id, clock::WallTime now) {
    if (!credential.rotation_due_at)
        return std::nullopt;
    const auto due = unix_seconds_of(*credential.rotation_due_at);
    if (!due)
        return std::nullopt;
    // The period began when the key being replaced was made, a few seconds after the due date
    // was set: measuring from the credential's creation would add the age of every earlier key.
    std::optional<std::int64_t> start;
    for (const auto& key : credential.keys) {
        if (key.external || key.id == new_key_id)
            continue;
        const auto created = unix_seconds_of(key.created_at);
        if (created && (!start || *created > *start))
            start = created;
    }
    if (!start)
        start = unix_seconds_of(credential.created_at);
    if (!start)
        return std::nullopt;
    const std::int64_t interval = *due - *start;
    if (interval < kSecondsPerDay)
        return std::nullopt;
    // To the nearest day: those few seconds must not turn 90 days into 89.
    const std::int64_t days = (interval + kSecondsPerDay / 2) / kSecondsPerDay;
    if (days > UINT32_MAX)
        return std::nullopt;
    return rotation_due_at(now, static_cast<std::uint32_t>(days));
}

Result<RotationStatus> rotation_status(app::AppState& state, std::string_view credential_id) {
    auto held = app::lock_credential(state, credential_id);
    ORVANE_TRY_ASSIGN(RotationContext context,
                      open_rotation(state, credential_id, VaultCheck::None));
    RotationStatus status;
    ORVANE_TRY_ASSIGN(status.credential,
                      sync_access_keys(state, std::move(context.record), context.listed));
    status.aws_keys.reserve(context.listed.size());
    for (const auto& listed : context.listed) {
        RotationKey& row = status.aws_keys.emplace_back();
        row.access_key_id = listed.access_key_id;
        row.status = listed.status;
        row.create_date = listed.create_date;
        for (const auto& key : status.credential.keys)
            if (key.access_key_id == listed.access_key_id) {
                row.local_key_id = key.id;
                row.secret_available = key.secret_available;
                break;
            }
    }
    status.slot_available = context.listed.size() < 2;
    return status;
}

Result<store::AccessKey> rotation_create_key(app::AppState& state, std::string_view credential_id) {
    auto held = app::lock_credential(state, credential_id);
    ORVANE_TRY_ASSIGN(RotationContext context,
                      open_rotation(state, credential_id, VaultCheck::Required));
    if (context.listed.size() > 1)
        return AppError::confirmation_required(
            "This IAM user already has two access keys (the AWS maximum). Delete one of them "
            "explicitly before creating a replacement.");
    iam::IamApi& iam = *context.account.iam;
    CredentialRecord& record = context.record;
    ORVANE_TRY_ASSIGN(iam::NewAccessKey created, iam.create_access_key(record.user_name));
    ORVANE_TRY_ASSIGN(store::AccessKey key,
                      store_new_key_secret(state, iam, record, std::move(created)));
    app::NewAuditEvent event = credential_event("access_key.rotated", record, key.access_key_id);
    event.details = json::Value::object({{"step", "replacement_created"}});
    app::record_audit(state, std::move(event));
    if (auto due = next_rotation_due(record, key.id, clock::now()))
        record.rotation_due_at = std::move(due);
    ORVANE_TRY(save_credential(state, record));
    return key;
}

void register_rotation_commands(app::Dispatcher& dispatcher) {
    dispatcher.add({"rotation_status", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::IdArgs& args) {
                       return rotation_status(call.state(), args.id);
                   });
    dispatcher.add({"rotation_create_key", app::RunMode::Spawned},
                   [](app::CommandCall& call, const app::IdArgs& args) {
                       return rotation_create_key(call.state(), args.id);
                   });
}

}  // namespace orvane::credentials
