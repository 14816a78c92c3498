#pragma once
// The bodies of the inline policy commands policy_preview, policy_actions and
// policy_templates; none of them needs the vault.

namespace orvane {

class Dispatcher;

void register_policy_commands(Dispatcher& dispatcher);

}  // namespace orvane
