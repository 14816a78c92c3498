#pragma once
// register_credential_commands: the bodies of the credential commands that read, edit, reveal,
// copy, refresh from IAM, plan the deletion of and delete a managed credential.

namespace orvane {

class Dispatcher;

void register_credential_commands(Dispatcher& dispatcher);

}  // namespace orvane
