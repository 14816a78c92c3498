#pragma once
// register_all_commands: hands every subsystem's command bodies to the dispatcher, and the
// reconciliation sweep to the scheduled loop. It sits above every subsystem folder and below
// the desktop layer, which is why it lives on its own.

#include "app/dispatcher.hpp"
#include "app/lock_triggers.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher);
// The reconciliation sweep that the scheduled loop of the application core runs.
SweepRunner scheduled_sweep_runner();

}  // namespace orvane
