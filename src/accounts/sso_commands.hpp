#pragma once
// The IAM Identity Center sign-in commands: sso_start, sso_poll, sso_cancel, sso_accounts and
// sso_complete.

namespace orvane::app {
class Dispatcher;
}  // namespace orvane::app

namespace orvane::accounts {

void register_sso_commands(app::Dispatcher& dispatcher);

}  // namespace orvane::accounts
