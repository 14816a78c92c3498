#pragma once
// Registers the vault commands (status, initialise, unlock, lock, touch, password change and
// strength, the three biometric commands) and offers their password-argument reader.

#include <string_view>

#include "base/secret.hpp"

namespace orvane::app {
class Dispatcher;
class CommandCall;
}  // namespace orvane::app

namespace orvane::vault {

// Reads a password argument into a buffer wiped on release; no other copy of it survives.
SecretString password_arg(app::CommandCall& call, std::string_view key);

void register_vault_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::vault
