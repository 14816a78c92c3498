#pragma once
// register_credential_commands: the bodies of the credential commands that read, edit, reveal,
// copy, plan the deletion of, delete and re-baseline a managed credential.

namespace orvane {

class Dispatcher;

void register_credential_commands(Dispatcher& dispatcher);

}  // namespace orvane
