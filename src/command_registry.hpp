#pragma once
// register_all_commands: declares every subsystem's commands to the dispatcher, and hands the
// reconciliation sweep to the scheduled loop; program_events: the events the program sends,
// for the command contract. It sits above every subsystem folder and below the
// desktop layer, which is why it lives on its own.

#include <span>

#include "app/dispatcher.hpp"
#include "app/events.hpp"
#include "app/lock_triggers.hpp"
#include "base/json.hpp"

namespace orvane {

void register_all_commands(app::Dispatcher& dispatcher);
// The reconciliation sweep that the scheduled loop of the application core runs.
app::SweepRunner scheduled_sweep_runner();

// Every event the program sends to the page, with its payload type.
std::span<const app::EventSpec> program_events();

}  // namespace orvane
