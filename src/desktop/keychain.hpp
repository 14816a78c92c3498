#pragma once
// The keychain's one operation: deleting a generic-password item (service, account) from the
// Secret Service through libsecret, asynchronously and with a time limit, because a session with
// a display but no unlocked keyring can block a libsecret call forever.

#include <chrono>
#include <functional>
#include <string_view>

namespace orvane::desktop {

enum class KeychainOutcome { Deleted, Absent, Failed, TimedOut };

// Starts the deletion on the calling thread's main context (which must be running) and returns
// at once; `done` runs once on that context with the outcome.
void keychain_clear(std::string_view service, std::string_view account,
                    std::chrono::milliseconds limit, std::function<void(KeychainOutcome)> done);

}  // namespace orvane::desktop
