#pragma once
// The command contract as the interface imports it: a TypeScript module written from the
// dispatcher's table (names, run mode, argument keys and types, answer types), the events the
// program sends with their payload types, and the types of every record these reach, so that
// the page keeps no list or record type of its own that the program also describes.

#include <span>
#include <string>

#include "app/dispatcher.hpp"
#include "app/events.hpp"

namespace orvane::app {

std::string command_contract_typescript(const Dispatcher& dispatcher,
                                        std::span<const EventSpec> events);

}  // namespace orvane::app
