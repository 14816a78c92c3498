// The only code that touches the desktop host. Everything else reaches the
// program through `getHost()`, so tests swap in a fake with `setHost()`.
import {
  COMMAND_HANDLER,
  EMIT_FUNCTION,
  HOST_HANDLER,
  HostOp,
  UPDATE_PROGRESS_EVENT,
  unwrapReply,
  type BridgeMessage,
} from "./bridge";

/** An update offered by the release server. */
export type UpdateInfo = { version: string; date: string | null; notes: string | null };

/** Progress of a download-and-install, in the updater's three kinds. */
export type DownloadEvent =
  | { event: "Started"; contentLength: number | null }
  | { event: "Progress"; chunkLength: number }
  | { event: "Finished" };

export type Unsubscribe = () => void;

export interface Host {
  /** Calls a program command; rejects with the raw rejection value (envelope or text). */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a program event; resolves with the unsubscribe operation. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
  appVersion(): Promise<string>;
  checkUpdate(): Promise<UpdateInfo | null>;
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

type MessageHandler = { postMessage(message: BridgeMessage): Promise<unknown> };
type WebkitWindow = Window & {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  [EMIT_FUNCTION]?: (event: string, payload: unknown) => void;
};

const listeners = new Map<string, Set<(payload: unknown) => void>>();

/** Delivers one host event to the page's subscribers; a throwing handler does not stop the others. */
function emit(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`handler of ${event} failed`, err);
    }
  }
}

function addListener(event: string, handler: (payload: unknown) => void): Unsubscribe {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(handler);
  return () => {
    set.delete(handler);
  };
}

async function post(handlerName: string, cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const handler = (window as WebkitWindow).webkit?.messageHandlers?.[handlerName];
  if (!handler) throw "The desktop host is not available.";
  const reply = unwrapReply(await handler.postMessage({ cmd, args }));
  if (!reply.ok) throw reply.error;
  return reply.value;
}

function installEmitter(): void {
  const w = window as WebkitWindow;
  if (!w[EMIT_FUNCTION]) {
    Object.defineProperty(w, EMIT_FUNCTION, { value: emit, writable: false, configurable: false });
  }
}

export const webkitHost: Host = {
  invoke: (cmd, args) => post(COMMAND_HANDLER, cmd, args),
  listen: async (event, handler) => {
    installEmitter();
    return addListener(event, handler);
  },
  appVersion: async () => String(await post(HOST_HANDLER, HostOp.appVersion, {})),
  checkUpdate: async () => {
    const value = await post(HOST_HANDLER, HostOp.updateCheck, {});
    if (value === null || typeof value !== "object") return null;
    const v = value as Record<string, unknown>;
    return {
      version: String(v.version ?? ""),
      date: typeof v.date === "string" ? v.date : null,
      notes: typeof v.notes === "string" ? v.notes : null,
    };
  },
  downloadAndInstall: async (onEvent) => {
    installEmitter();
    const stop = addListener(UPDATE_PROGRESS_EVENT, (payload) => onEvent(payload as DownloadEvent));
    try {
      await post(HOST_HANDLER, HostOp.updateInstall, {});
    } finally {
      stop();
    }
  },
  restart: async () => {
    await post(HOST_HANDLER, HostOp.restart, {});
  },
};

let current: Host = webkitHost;

export function getHost(): Host {
  return current;
}

/** Replaces the host (tests); returns the previous one. */
export function setHost(host: Host): Host {
  const previous = current;
  current = host;
  return previous;
}

// Exposed for tests of the emitter itself.
export const __test = { emit, installEmitter, listeners };
