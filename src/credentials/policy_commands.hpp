#pragma once
// The bodies of the inline policy commands: policy_preview, policy_actions and
// policy_templates, which need no vault, and policy_update and policy_adopt_remote, which change
// a managed credential's policy in IAM.

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::credentials {

void register_policy_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::credentials
