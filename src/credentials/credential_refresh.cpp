#include "credentials/credential_refresh.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/random.hpp"
#include "credentials/credential_guards.hpp"
#include "credentials/credential_store.hpp"
#include "credentials/policy_hash.hpp"
#include "iam/ownership.hpp"
#include "store/credentials_table.hpp"

namespace orvane::credentials {

namespace {

using store::AwsKeyStatus;
using store::CredentialRecord;

constexpr std::string_view kExternalKeyNote =
    "Created outside Orvane; its secret is not available.";

// The first failure met is the one the caller sees; later ones only leave "unknown" behind.
class PendingError {
  public:
    void hold(AppError error) {
        if (!m_error)
            m_error = std::move(error);
    }
    const std::optional<AppError>& error() const { return m_error; }

  private:
    std::optional<AppError> m_error;
};

// IAM no longer has the key: the row says so and the secret, useless now, is removed.
Status mark_key_deleted(app::AppState& state, store::AccessKey& key, const std::string& now) {
    key.aws_status = AwsKeyStatus::Deleted;
    key.deleted_at = now;
    key.secret_available = false;
    (void)delete_key_secret(state, key.id);
    return save_access_key(state, key);
}

Status mark_live_keys_unknown(app::AppState& state, CredentialRecord& record) {
    for (auto& key : record.keys) {
        if (key.aws_status == AwsKeyStatus::Deleted)
            continue;
        key.aws_status = AwsKeyStatus::Unknown;
        ORVANE_TRY(save_access_key(state, key));
    }
    return {};
}

// GetUser and the ownership check. A failure to save a key row is returned at once; failures
// of IAM or of ownership are held as pending.
Status reconcile_user(app::AppState& state, iam::IamApi& iam, CredentialRecord& record,
                      clock::WallTime now_time, const std::string& now, PendingError& pending) {
    auto user = iam.get_user(record.user_name);
    if (!user) {
        record.remote_state = store::RemoteState::Unknown;
        ORVANE_TRY(mark_live_keys_unknown(state, record));
        pending.hold(std::move(user).error());
        return {};
    }
    if (!user.value()) {
        record.remote_state = store::RemoteState::Missing;
        for (auto& key : record.keys) {
            if (key.aws_status == AwsKeyStatus::Deleted || key_is_settling(key, now_time))
                continue;
            ORVANE_TRY(mark_key_deleted(state, key, now));
        }
        return {};
    }
    const iam::IamUser& live = *user.value();
    auto owned = iam::verify_managed_resource("IAM user", live.arn, live.tags,
                                              ownership_expectation(record));
    if (!owned) {
        record.remote_state = store::RemoteState::Unknown;
        record.provision_error = app_error_display(owned.error());
        pending.hold(std::move(owned).error());
        return {};
    }
    record.remote_state = store::RemoteState::Present;
    record.user_arn = live.arn;
    record.provision_error.reset();
    return {};
}

Status refresh_last_use(app::AppState& state, iam::IamApi& iam, CredentialRecord& record) {
    for (auto& key : record.keys) {
        if (key.aws_status == AwsKeyStatus::Deleted)
            continue;
        auto used = iam.get_access_key_last_used(key.access_key_id);
        if (!used)
            continue;  // last use is a nicety; its failure changes nothing
        key.last_used_at = used->last_used_date;
        key.last_used_service = used->service_name;
        key.last_used_region = used->region;
        ORVANE_TRY(save_access_key(state, key));
    }
    return {};
}

// The live default version against the stored baseline. Only a document that cannot be
// hashed is returned at once.
Status examine_policy(iam::IamApi& iam, CredentialRecord& record, PendingError& pending) {
    if (!record.policy_arn)
        return {};
    auto policy = iam.get_policy(*record.policy_arn);
    if (!policy) {
        record.policy_state = store::PolicyState::Unknown;
        pending.hold(std::move(policy).error());
        return {};
    }
    if (!policy.value()) {
        record.policy_state = store::PolicyState::Missing;
        return {};
    }
    auto document = iam.get_policy_version(*record.policy_arn, policy.value()->default_version_id);
    if (!document) {
        record.policy_state = store::PolicyState::Unknown;
        pending.hold(std::move(document).error());
        return {};
    }
    ORVANE_TRY_ASSIGN(std::string live_hash, policy_hash(document.value()));
    record.policy_state =
        live_hash == record.policy_hash ? store::PolicyState::InSync : store::PolicyState::Drift;
    return {};
}

}  // namespace

bool key_is_settling(const store::AccessKey& key, clock::WallTime now) {
    if (key.external)
        return false;
    const auto created = clock::parse_rfc3339(key.created_at);
    if (!created)
        return false;
    // A creation time ahead of the clock counts only as far as ordinary clock skew goes.
    return now - *created < kIamSettleWindow && *created - now < kIamSettleWindow;
}

Result<CredentialRecord> refresh_credential(app::AppState& state, iam::IamApi& iam,
                                            std::string_view connected_account,
                                            std::string_view credential_id) {
    auto held = app::lock_credential(state, credential_id);
    ORVANE_TRY_ASSIGN(CredentialRecord record, load_credential(state, credential_id));
    ORVANE_TRY(check_connected_account(record, connected_account));
    const clock::WallTime now_time = clock::now();
    const std::string now = clock::format_z(now_time);
    PendingError pending;

    ORVANE_TRY(reconcile_user(state, iam, record, now_time, now, pending));
    if (record.remote_state == store::RemoteState::Present) {
        auto listed = iam.list_access_keys(record.user_name);
        if (!listed) {
            ORVANE_TRY(mark_live_keys_unknown(state, record));
            pending.hold(std::move(listed).error());
        } else {
            ORVANE_TRY_ASSIGN(record, sync_access_keys(state, std::move(record), listed.value()));
            ORVANE_TRY(refresh_last_use(state, iam, record));
        }
        ORVANE_TRY(examine_policy(iam, record, pending));
    }

    record.last_verified_at = now;
    ORVANE_TRY(save_credential(state, record));
    ORVANE_TRY_ASSIGN(CredentialRecord stored, load_credential(state, credential_id));
    if (pending.error())
        return *pending.error();
    return stored;
}

Result<CredentialRecord> sync_access_keys(app::AppState& state, CredentialRecord record,
                                          const std::vector<iam::IamKeyMetadata>& listed) {
    const clock::WallTime now_time = clock::now();
    const std::string now = clock::format_z(now_time);
    auto find_listed = [&](const std::string& access_key_id) {
        return std::find_if(listed.begin(), listed.end(), [&](const iam::IamKeyMetadata& item) {
            return item.access_key_id == access_key_id;
        });
    };

    for (auto& key : record.keys) {
        auto match = find_listed(key.access_key_id);
        if (match != listed.end()) {
            if (match->status != key.aws_status) {
                // Reactivation keeps the first deactivation time.
                if (match->status == AwsKeyStatus::Inactive)
                    key.deactivated_at = now;
                key.aws_status = match->status;
            }
        } else if (key.aws_status != AwsKeyStatus::Deleted) {
            if (key_is_settling(key, now_time))
                continue;  // not listed yet: its row and secret stay as they are
            key.aws_status = AwsKeyStatus::Deleted;
            key.deleted_at = now;
            key.secret_available = false;
            (void)delete_key_secret(state, key.id);
        }
        key.last_verified_at = now;
        ORVANE_TRY(save_access_key(state, key));
    }
    ORVANE_TRY(record_external_keys(state, record, listed));
    return record;
}

Status record_external_keys(app::AppState& state, CredentialRecord& record,
                            const std::vector<iam::IamKeyMetadata>& listed) {
    const std::string now = clock::format_z(clock::now());
    for (const auto& item : listed) {
        const bool known = std::any_of(
            record.keys.begin(), record.keys.end(),
            [&](const store::AccessKey& key) { return key.access_key_id == item.access_key_id; });
        if (known)
            continue;
        store::AccessKey key;
        ORVANE_TRY_ASSIGN(key.id, random::uuid_v4());
        key.credential_id = record.id;
        key.access_key_id = item.access_key_id;
        key.aws_status = item.status;
        key.secret_available = false;
        key.external = true;
        key.created_at = item.create_date.value_or(now);
        key.last_verified_at = now;
        key.note = std::string(kExternalKeyNote);
        ORVANE_TRY(app::with_db(
            state, [&](store::Connection& conn) { return store::insert_access_key(conn, key); }));
        record.keys.push_back(std::move(key));
    }
    return {};
}

}  // namespace orvane::credentials
