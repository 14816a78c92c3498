#pragma once
// refresh_credential: one credential brought up to date with what IAM says (user presence and
// ownership, key states, external keys, last use, policy drift by canonical hash) without ever
// changing IAM; and sync_access_keys, the alignment of the local key rows with ListAccessKeys.

#include <chrono>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "iam/iam_api.hpp"
#include "store/credential_records.hpp"

namespace orvane::credentials {

// IAM is eventually consistent: a key this program created less than this long ago may not be
// listed yet (nor its user found), and its secret can never be had again, so it is left alone
// until the window has passed.
inline constexpr std::chrono::minutes kIamSettleWindow{10};

// Whether the key is one of ours, created within the settle window before `now`.
bool key_is_settling(const store::AccessKey& key, clock::WallTime now);

// Takes the credential's lock for its whole run (do not call it while holding that lock),
// refuses a credential of another account than `connected_account` before any IAM request,
// then reads the user, the keys, their last use and the policy, saves what it learned and
// answers the credential as stored afterwards. A failed contact with IAM is saved as "unknown"
// and then returned as the error (the first one wins).
Result<store::CredentialRecord> refresh_credential(app::AppState& state, iam::IamApi& iam,
                                                   std::string_view connected_account,
                                                   std::string_view credential_id);

// Aligns the record's key rows with the keys IAM listed: statuses taken over, unlisted keys
// marked deleted with their secrets removed (except keys still settling), listed keys without
// a row added as external. Writes the rows itself; the caller holds the credential's lock.
Result<store::CredentialRecord> sync_access_keys(app::AppState& state,
                                                 store::CredentialRecord record,
                                                 const std::vector<iam::IamKeyMetadata>& listed);

// Adds a row for each listed key that the record does not hold: external, without a secret,
// with a note saying so, so that it shows among the credential's keys and can be deleted from
// there; each row is written before it joins `record.keys`, so the record never holds a row
// the store lacks. Rows already held are left as they are. The caller holds the credential's
// lock.
Status record_external_keys(app::AppState& state, store::CredentialRecord& record,
                            const std::vector<iam::IamKeyMetadata>& listed);

}  // namespace orvane::credentials
