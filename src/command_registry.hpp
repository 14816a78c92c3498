#pragma once
// register_all_commands: hands every subsystem's command bodies to the dispatcher. It sits above
// every subsystem folder and below the desktop layer, which is why it lives on its own.

#include "app/dispatcher.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher);

}  // namespace orvane
