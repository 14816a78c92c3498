#pragma once
// Key rotation: rotation_status (IAM's keys of the user matched to the local rows, and whether a
// second key fits) and rotation_create_key (the replacement key, stored, audited, with the due
// date moved on by the credential's rotation period).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json_record.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

// The due date after a rotation at `now`: the rotation period is the span from the creation of
// the newest key this program made before `new_key_id` (or from the credential's creation when
// there is none) to the current due date, in whole days to the nearest day, so that it stays the
// same however often the key is rotated. None: keep the due date as it is (no due date, a period
// under one day, a time stamp that does not read, or a date beyond the year 9999).
std::optional<std::string> next_rotation_due(const store::CredentialRecord& credential,
                                             std::string_view new_key_id, clock::WallTime now);

// One key IAM lists for the user, with the local row that holds it, if there is one.
struct RotationKey {
    std::string access_key_id;
    store::AwsKeyStatus status = store::AwsKeyStatus::Unknown;
    std::optional<std::string> create_date;
    std::optional<std::string> local_key_id;
    bool secret_available = false;
};
constexpr auto describe(const RotationKey*) {
    using K = RotationKey;
    return json::record<K>("RotationKey", json::field("accessKeyId", &K::access_key_id),
                           json::field("status", &K::status),
                           json::field("createDate", &K::create_date),
                           json::field("localKeyId", &K::local_key_id),
                           json::field("secretAvailable", &K::secret_available));
}

// The credential after its key rows were aligned with IAM's list, that list, and whether IAM
// takes another key (at most two per user).
struct RotationStatus {
    store::CredentialRecord credential;
    std::vector<RotationKey> aws_keys;
    bool slot_available = false;
};
constexpr auto describe(const RotationStatus*) {
    using R = RotationStatus;
    return json::record<R>("RotationStatus", json::field("credential", &R::credential),
                           json::field("awsKeys", &R::aws_keys),
                           json::field("slotAvailable", &R::slot_available));
}

// Each holds the credential's lock for its whole run.
Result<RotationStatus> rotation_status(app::AppState& state, std::string_view credential_id);
Result<store::AccessKey> rotation_create_key(app::AppState& state, std::string_view credential_id);

void register_rotation_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
