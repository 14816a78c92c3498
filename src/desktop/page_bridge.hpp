#pragma once
// The page side of the bridge and its wire form, as pure functions.
//
// The host injects `page_bridge_script()` into the page before any of the page's own scripts.
// It defines a frozen `window.__ORVANE__`:
//   invoke(name, args)      -> Promise: the command's result, or rejects with the error envelope
//                              {"code", "message"[, "aws_code"]} or a plain text
//   listen(event, handler)  -> Promise<() => void>: handler(payload) for each event; call the
//                              resolved function to unsubscribe
//   version()               -> Promise<string>: the application's version
//   restart()               -> Promise: locks the vault and restarts the process
//   checkUpdate()           -> Promise<{version, notes, date} | null>
//   downloadAndInstall(onProgress) -> Promise: onProgress({downloaded, total}) while downloading
// A call is posted to the "orvane" message handler as JSON text {"kind", "name", "args"}; the
// reply is always the JSON text of {"ok": value} or {"err": value}, because the handler can only
// reject with a string, and the script resolves or rejects with the inner value. Text rather than
// a script value keeps object members in the order the program wrote them.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "desktop/app_context.hpp"

namespace orvane::desktop {

inline constexpr std::string_view message_handler_name = "orvane";

enum class CallKind { Command, Host };

struct PageCall {
    CallKind kind = CallKind::Command;
    std::string name;
    json::Value args;  // always an object
};

// Reads one message from the page; the error is the plain-text rejection.
Expected<PageCall, std::string> read_page_call(std::string_view message);
std::optional<HostOp> host_op_named(std::string_view name);
bool host_op_granted(HostOp op);

// The reply texts the page script unwraps.
std::string tagged_ok(const json::Value& value);
std::string tagged_err(const json::Value& value);

std::string_view page_bridge_script();
// Body of the function the host calls to deliver an event; its arguments are `name` (text) and
// `payload` (the payload's JSON text), bound as values, never spliced into the script.
std::string_view event_delivery_body();
// Body of the function the host calls to report update download progress (`downloaded`,
// `total`, both numbers; a negative total means unknown and reaches the page as null).
std::string_view progress_delivery_body();

}  // namespace orvane::desktop
