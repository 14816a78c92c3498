// The only code that touches the desktop host. Everything else reaches the
// program through `getHost()`, so tests swap in a fake with `setHost()`.
import { BRIDGE_GLOBAL, type BridgeProgress, type PageBridge } from "./bridge";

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

// Replaced at build time with the version the program itself was built as.
declare const __ORVANE_VERSION__: string;

/** The application's version: project(VERSION) of the build that embeds this page. */
export const APP_VERSION: string = __ORVANE_VERSION__;

const MISSING = "The desktop host is not available.";

function bridge(): PageBridge {
  const b = (window as unknown as Record<string, PageBridge | undefined>)[BRIDGE_GLOBAL];
  if (!b) throw MISSING;
  return b;
}

/** Turns the host's cumulative byte counts into the updater's Started / Progress / Finished events. */
export function progressAdapter(onEvent: (e: DownloadEvent) => void) {
  let started = false;
  let reported = 0;
  return {
    report({ downloaded, total }: BridgeProgress) {
      if (!started) {
        started = true;
        onEvent({ event: "Started", contentLength: total ?? null });
      }
      if (downloaded > reported) {
        onEvent({ event: "Progress", chunkLength: downloaded - reported });
        reported = downloaded;
      }
    },
    finish() {
      onEvent({ event: "Finished" });
    },
  };
}

export const webkitHost: Host = {
  invoke: async (cmd, args) => bridge().invoke(cmd, args),
  listen: async (event, handler) => bridge().listen(event, handler),
  appVersion: async () => APP_VERSION,
  checkUpdate: async () => {
    const update = await bridge().checkUpdate();
    if (!update) return null;
    return {
      version: String(update.version),
      date: typeof update.date === "string" ? update.date : null,
      notes: typeof update.notes === "string" ? update.notes : null,
    };
  },
  downloadAndInstall: async (onEvent) => {
    const progress = progressAdapter(onEvent);
    await bridge().downloadAndInstall((p) => progress.report(p));
    progress.finish();
  },
  restart: async () => {
    await bridge().restart();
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
