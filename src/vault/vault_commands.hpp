#pragma once
// Registers the vault commands (status, initialise, unlock, lock, touch, password change and
// strength, the three biometric commands).

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::vault {

void register_vault_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::vault
