#pragma once
// The two commands that change a credential's policy baseline: policy_update writes a new
// request to AWS as the new default version (guarded against drift and unconfirmed widening,
// pruning the oldest version at IAM's limit), policy_adopt_remote takes the live document as the
// baseline without touching AWS. Also the numeric ordering of IAM policy version ids.

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/state.hpp"
#include "base/error.hpp"
#include "iam/iam_records.hpp"
#include "store/credential_records.hpp"
#include "store/policy_config.hpp"

namespace orvane::credentials {

// IAM keeps at most five versions of a managed policy.
inline constexpr std::size_t kMaxPolicyVersions = 5;

// "v3" -> 3, "vv7" -> 7, "v+4" -> 4; anything that is not digits after the "v"s (or too large
// for 32 bits) -> 0.
std::uint32_t policy_version_number(std::string_view version_id);
// Ascending by number, keeping the listed order among equal numbers.
void sort_policy_versions(std::vector<const iam::PolicyVersionInfo*>& versions);

struct PolicyUpdateChoices {
    bool acknowledge_widening = false;  // the user confirmed a change that grants more
    bool overwrite_drift = false;       // the user chose to replace an outside change
};

// Each holds the credential's lock for its whole run and answers the credential as stored.
Result<store::CredentialRecord> update_credential_policy(app::AppState& state,
                                                         std::string_view credential_id,
                                                         store::PolicyConfig config,
                                                         PolicyUpdateChoices choices);
Result<store::CredentialRecord> adopt_remote_policy(app::AppState& state,
                                                    std::string_view credential_id);

}  // namespace orvane::credentials
