#pragma once
// The command contract as the interface imports it: a TypeScript module written from the
// dispatcher's table (names, run mode, argument keys and types) and the members of the
// argument records, so that the page never keeps a list of its own.

#include <span>
#include <string>

#include "base/json.hpp"

namespace orvane::app {

// `records` are the shapes of the records the table's arguments name (and those nested in
// them); the interface's types with these names must hold exactly these members.
std::string command_contract_typescript(std::span<const json::RecordShape> records);

}  // namespace orvane::app
