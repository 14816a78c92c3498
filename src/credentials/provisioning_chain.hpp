#pragma once
// run_provisioning: the resumable chain that gives a credential its IAM user, managed policy,
// attachment and access key, saving and auditing after every step.

#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "iam/iam_api.hpp"
#include "store/credential_records.hpp"

namespace orvane::credentials {

// Runs the chain from the credential's recorded state on. The caller holds the credential's
// lock, so a second run waits and then starts from the state this one left.
Result<store::CredentialRecord> run_provisioning(app::AppState& state, iam::IamApi& iam,
                                                 std::string_view credential_id,
                                                 std::string_view identity_account);

}  // namespace orvane::credentials
