#pragma once
// credential_provision and credential_resume: a new credential from its request, and the
// provisioning chain resumed for one that stopped.

#include <string_view>

#include "app/state.hpp"
#include "base/error.hpp"
#include "credentials/provision_request.hpp"
#include "store/credential_records.hpp"

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

// Checks the request, inserts the "pending" row and runs the chain; answers the credential.
Result<store::CredentialRecord> provision_credential(app::AppState& state,
                                                     const ProvisionRequest& request);

// Runs the chain again for a credential whose provisioning stopped, holding its lock.
Result<store::CredentialRecord> resume_credential(app::AppState& state, std::string_view id);

void register_provisioning_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
