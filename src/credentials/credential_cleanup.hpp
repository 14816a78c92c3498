#pragma once
// credential_cleanup: what a stopped provisioning left in IAM removed after the ownership
// checks, the record marked deprovisioned or removed.

#include <optional>
#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "credentials/user_deletion.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

// Holds the credential's lock for its whole run. Answers the credential as stored afterwards,
// or none when the local record was removed.
Result<std::optional<store::CredentialRecord>> cleanup_credential(app::AppState& state,
                                                                  std::string_view credential_id,
                                                                  LocalRecord local);

void register_cleanup_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
