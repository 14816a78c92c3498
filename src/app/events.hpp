#pragma once
// The events the program sends to the page, each declared once with its name and payload
// type: the sender writes the payload through the declaration, and the command contract
// prints each event's payload type for the page's listeners.

#include <string>
#include <string_view>

#include "app/platform.hpp"
#include "base/json_record.hpp"

namespace orvane::app {

// What the contract prints of one event.
struct EventSpec {
    std::string_view name;
    std::string (*payload)(json::TypeScriptTypes& types);
};

template <typename Payload>
struct Event {
    std::string_view name;

    constexpr EventSpec spec() const { return {name, &json::typescript_type<Payload>}; }
};

// Sends the event with its payload; failures are returned for callers that care.
template <typename Payload>
Status emit(Platform& platform, const Event<Payload>& event, const Payload& payload) {
    using json::to_json;
    return platform.emit(event.name, to_json(payload));
}

}  // namespace orvane::app
