// The page-side bridge as the desktop host provides it, in one place.
//
// Before any of the page's scripts run, the host injects a frozen
// `window.__ORVANE__` (it posts each call to the script message handler
// `orvane` and unwraps the host's tagged `{"ok"}` / `{"err"}` replies):
//   invoke(name, args)     -> the command's result; rejects with the program's
//                             error envelope {code, message[, aws_code]} or a text
//   listen(event, handler) -> resolves with the unsubscribe operation
//   version()              -> the application's version text
//   checkUpdate()          -> {version, notes, date} or null
//   downloadAndInstall(onProgress) -> resolves once installed; onProgress gets
//                             {downloaded, total} (cumulative bytes; total null when unknown)
//   restart()              -> locks the vault and restarts the process

export const BRIDGE_GLOBAL = "__ORVANE__";

export type BridgeUpdate = { version: string; notes?: string | null; date?: string | null };
export type BridgeProgress = { downloaded: number; total: number | null };

export interface PageBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  version(): Promise<string>;
  checkUpdate(): Promise<BridgeUpdate | null>;
  downloadAndInstall(onProgress: (progress: BridgeProgress) => void): Promise<unknown>;
  restart(): Promise<unknown>;
}

/** Host name of the update endpoint, shown in the settings; must match the host's updater configuration. */
export const UPDATE_ENDPOINT_HOST = "updates.desktop.orvane-credentials.app";
