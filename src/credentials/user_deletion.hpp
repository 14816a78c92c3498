#pragma once
// The retirement of a credential's IAM user: its keys, attachments, inline policies and group
// memberships removed in a fixed order, the user deleted, then the credential's own managed
// policy when nothing else uses it; the record ends deprovisioned or is removed.

#include <optional>
#include <string>
#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "iam/iam_api.hpp"
#include "store/credential_records.hpp"

namespace orvane::credentials {

// Whether the user allowed the removal of dependencies the program did not create.
enum class ForeignDependencies { Refuse, Remove };
// Whether the local record goes too once the AWS side is gone.
enum class LocalRecord { Keep, Delete };

// Deletes every non-default version (in IAM's listed order), then the policy. The first
// failure is returned and the rest is not tried.
Status delete_managed_policy(iam::IamApi& iam, const std::string& policy_arn);

// Holds the credential's lock for the whole run. Answers the credential as stored afterwards,
// or none when the local record was removed.
Result<std::optional<store::CredentialRecord>> delete_credential_user(
    app::AppState& state, std::string_view credential_id, ForeignDependencies foreign,
    LocalRecord local);

}  // namespace orvane::credentials
