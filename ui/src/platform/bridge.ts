// The wire protocol between the page and the desktop host, in one place.
//
// Commands: the page posts `{cmd, args}` to the script message handler
// `orvane`; the host always replies with a tagged value, `{"ok": result}` or
// `{"err": rejection}`, where the rejection is the program's error envelope
// (`{code, message[, aws_code]}`) or a plain string from the dispatcher.
// Host operations (version, updater, restart) use the same shape on the
// handler `orvaneHost`.
//
// Events: the host calls `window.__orvane_emit(event, payload)` on the main
// thread; the page fans each call out to its subscribers. Updater progress
// arrives the same way under the event name `update-progress`.

export const COMMAND_HANDLER = "orvane";
export const HOST_HANDLER = "orvaneHost";
export const EMIT_FUNCTION = "__orvane_emit";

/** Host operation names sent as `cmd` to {@link HOST_HANDLER}. */
export const HostOp = {
  appVersion: "app_version",
  updateCheck: "update_check",
  updateInstall: "update_install",
  restart: "restart",
} as const;

/** Event name the host uses for download progress of an update. */
export const UPDATE_PROGRESS_EVENT = "update-progress";

export type BridgeMessage = { cmd: string; args: Record<string, unknown> };
export type BridgeReply = { ok: unknown } | { err: unknown };

/** Reads a tagged reply; anything else is a broken host and becomes a rejection text. */
export function unwrapReply(reply: unknown): { ok: true; value: unknown } | { ok: false; error: unknown } {
  if (reply !== null && typeof reply === "object") {
    if ("ok" in reply) return { ok: true, value: (reply as { ok: unknown }).ok };
    if ("err" in reply) return { ok: false, error: (reply as { err: unknown }).err };
  }
  return { ok: false, error: "Malformed reply from the host" };
}

/** Host name of the update endpoint, shown in the settings; must match the host's updater configuration. */
export const UPDATE_ENDPOINT_HOST = "releases.orvane.app";
