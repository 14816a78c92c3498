/*
 * Fills the dispatcher's table with settings commands first and then audit commands, which sets
 * the contract's order.
 */
#include "app/audit.hpp"
#include "app/dispatcher.hpp"
#include "app/settings.hpp"

namespace orvane {

void register_all_commands(Dispatcher& dispatcher) {
    register_settings_commands(dispatcher);
    register_audit_commands(dispatcher);
}

}  // namespace orvane
