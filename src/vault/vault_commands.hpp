#pragma once
// Registers the vault commands: status, initialise, unlock, lock, touch, password change and
// strength, and the three biometric commands.

namespace orvane {
class Dispatcher;
}

namespace orvane::vault {

void register_vault_commands(Dispatcher& dispatcher);

}  // namespace orvane::vault
