#pragma once
// register_credential_commands: the bodies of the credential commands that read, edit, reveal,
// copy, refresh from IAM, plan the deletion of and delete a managed credential.

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

void register_credential_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
