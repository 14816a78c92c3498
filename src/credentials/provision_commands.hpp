#pragma once
// credential_provision and credential_resume: a new credential from its request, and the
// provisioning chain resumed for one that stopped.

#include "app/state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "credentials/provision_request.hpp"

namespace orvane {

class Dispatcher;

// Checks the request, inserts the "pending" row and runs the chain; answers the credential.
Result<json::Value> provision_credential(AppState& state, const ProvisionRequest& request);

void register_provisioning_commands(Dispatcher& dispatcher);

}  // namespace orvane
