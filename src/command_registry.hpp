#pragma once
// register_all_commands: hands every subsystem's command bodies to the dispatcher, and the
// reconciliation sweep to the scheduled loop; argument_records: the shapes of the records those
// commands read, for the command contract. It sits above every subsystem folder and below the
// desktop layer, which is why it lives on its own.

#include <span>

#include "app/dispatcher.hpp"
#include "app/lock_triggers.hpp"
#include "base/json.hpp"

namespace orvane {

void register_all_commands(app::Dispatcher& dispatcher);
// The reconciliation sweep that the scheduled loop of the application core runs.
app::SweepRunner scheduled_sweep_runner();

// Every record an argument names, and the records nested in them, as their readers read them.
std::span<const json::RecordShape> argument_records();

}  // namespace orvane
