/*
 * Converts between the page's bridge messages and host-side values. read_page_call checks a posted
 * JSON text and yields a PageCall. host_op_named and host_op_granted decide whether a host
 * operation exists and whether the application context allows it, and tagged_ok and tagged_err
 * build the reply texts. The injected script and the two delivery bodies form the JavaScript half:
 * the script posts calls and keeps event listeners and the progress callback, and the bodies call
 * into its hidden delivery object.
 */
#include "desktop/page_bridge.hpp"

#include <algorithm>

namespace orvane::desktop {

namespace {

struct HostOpName {
    std::string_view name;
    HostOp op;
};

// These are the names the page may use with kind "host"; host_op_named searches them linearly, so
// an unlisted name yields nullopt.
constexpr HostOpName host_op_names[] = {
    {"app_version", HostOp::AppVersion},
    {"restart", HostOp::Restart},
    {"updater_check", HostOp::UpdaterCheck},
    {"updater_download_and_install", HostOp::UpdaterDownloadAndInstall},
};

// Returns early when the message handler is missing or window.__ORVANE__ already exists, so a
// second injection leaves the first bridge in place. Listeners live only in the page. Delivery
// copies them to an array first, so a handler that unsubscribes does not disturb the loop, and one
// handler's exception is logged without skipping the rest.
constexpr std::string_view bridge_script = R"js((() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.orvane;
  if (!channel || window.__ORVANE__) return;
  const post = (kind, name, args) =>
    channel.postMessage(JSON.stringify({ kind, name, args: args === undefined ? {} : args }))
      .then((text) => {
        const reply = typeof text === "string" ? JSON.parse(text) : text;
        if (reply !== null && typeof reply === "object" && "ok" in reply) return reply.ok;
        throw reply !== null && typeof reply === "object" && "err" in reply
          ? reply.err : "malformed reply from the host";
      });
  const listeners = new Map();
  let nextListener = 1;
  let progress = null;
  const bridge = Object.freeze({
    invoke: (name, args) => post("command", name, args),
    listen: (event, handler) => {
      const id = nextListener++;
      listeners.set(id, { event, handler });
      return Promise.resolve(() => { listeners.delete(id); });
    },
    version: () => post("host", "app_version"),
    restart: () => post("host", "restart"),
    checkUpdate: () => post("host", "updater_check"),
    downloadAndInstall: (onProgress) => {
      progress = typeof onProgress === "function" ? onProgress : null;
      return post("host", "updater_download_and_install")
        .finally(() => { progress = null; });
    },
  });
  const hidden = (value) => ({ value, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, "__ORVANE__", hidden(bridge));
  Object.defineProperty(window, "__ORVANE_DELIVER__", hidden(Object.freeze({
    event: (name, payload) => {
      for (const { event, handler } of Array.from(listeners.values())) {
        if (event !== name) continue;
        try { handler(payload); } catch (e) { console.error(e); }
      }
    },
    progress: (downloaded, total) => { if (progress) progress({ downloaded, total }); },
  })));
})();
)js";

}  // namespace

Expected<PageCall, std::string> read_page_call(std::string_view message) {
    auto parsed = json::parse(message);
    if (!parsed || !parsed.value().is_object())
        return std::string("malformed call: expected a JSON object");
    const json::Value& root = parsed.value();

    PageCall call;
    const json::Value* kind = root.find("kind");
    if (kind && kind->is_string() && kind->as_string() == "command")
        call.kind = CallKind::Command;
    else if (kind && kind->is_string() && kind->as_string() == "host")
        call.kind = CallKind::Host;
    else
        return std::string("malformed call: unknown kind");

    const json::Value* name = root.find("name");
    if (!name || !name->is_string() || name->as_string().empty())
        return std::string("malformed call: missing name");
    call.name = name->as_string();

    const json::Value* args = root.find("args");
    // A missing or null args becomes an empty object, so {"kind":"host","name":"restart"} reads as
    // Host, "restart", {}; an array or a string is rejected.
    if (!args || args->is_null())
        call.args = json::Value::object();
    else if (args->is_object())
        call.args = *args;
    else
        return std::string("malformed call: arguments must be an object");
    return call;
}

std::optional<HostOp> host_op_named(std::string_view name) {
    for (const auto& entry : host_op_names) {
        if (entry.name == name)
            return entry.op;
    }
    return std::nullopt;
}

bool host_op_granted(HostOp op) {
    // A name that maps to a HostOp is still refused unless the application context lists that
    // operation.
    const auto granted = application_context().granted_host_ops;
    return std::find(granted.begin(), granted.end(), op) != granted.end();
}

std::string tagged_ok(const json::Value& value) {
    // For the value "1.2.0" this gives {"ok":"1.2.0"}, which the script resolves with "1.2.0".
    return "{\"ok\":" + json::write(value) + "}";
}

std::string tagged_err(const json::Value& value) {
    return "{\"err\":" + json::write(value) + "}";
}

std::string_view page_bridge_script() {
    return bridge_script;
}

std::string_view event_delivery_body() {
    return "window.__ORVANE_DELIVER__.event(name, JSON.parse(payload));";
}

std::string_view progress_delivery_body() {
    return "window.__ORVANE_DELIVER__.progress(downloaded, total < 0 ? null : total);";
}

}  // namespace orvane::desktop
