#pragma once
// The window application's start-up and run: logging, the application context, the display
// check, the shared setup of the state, the dispatcher behind the page's call channel, the lock
// triggers, the event loop, and the orderly exit that locks the vault.

namespace orvane::desktop {

// Runs the application; returns the process exit status.
int run(int argc, char** argv);

}  // namespace orvane::desktop
