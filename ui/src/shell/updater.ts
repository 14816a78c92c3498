// The update widget's state machine, kept apart from its view so it can be
// driven and tested without a window.
import { createStore } from "zustand/vanilla";
import { errorMessage } from "@/lib/errors";
import { getHost, type UpdateInfo } from "@/platform/host";

export const FIRST_CHECK_DELAY_MS = 3000;
export const CHECK_INTERVAL_MS = 21_600_000;

export type UpdaterState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "available"; update: UpdateInfo }
  | { kind: "downloading"; update: UpdateInfo; done: number; total: number }
  | { kind: "installed"; update: UpdateInfo }
  | { kind: "error"; message: string };

export type UpdaterStore = {
  state: UpdaterState;
  dialogOpen: boolean;
  version: string | null;
  loadVersion: () => Promise<void>;
  check: (manual: boolean) => Promise<void>;
  install: () => Promise<void>;
  openDialog: () => void;
  closeDialog: () => void;
  clearError: () => void;
};

export function createUpdaterStore() {
  return createStore<UpdaterStore>((set, get) => ({
    state: { kind: "idle" },
    dialogOpen: false,
    version: null,
    loadVersion: async () => {
      try {
        set({ version: await getHost().appVersion() });
      } catch {
        // The label just stays empty.
      }
    },
    check: async (manual) => {
      const kind = get().state.kind;
      if (kind === "checking" || kind === "downloading" || kind === "installed") return;
      set({ state: { kind: "checking" } });
      try {
        const update = await getHost().checkUpdate();
        if (update) set({ state: { kind: "available", update }, ...(manual ? { dialogOpen: true } : {}) });
        else set({ state: { kind: "current" } });
      } catch (err) {
        set({ state: manual ? { kind: "error", message: errorMessage(err) } : { kind: "idle" } });
      }
    },
    install: async () => {
      const current = get().state;
      if (current.kind !== "available") return;
      const update = current.update;
      set({ state: { kind: "downloading", update, done: 0, total: 0 } });
      try {
        await getHost().downloadAndInstall((e) => {
          const s = get().state;
          if (s.kind !== "downloading") return;
          if (e.event === "Started") set({ state: { ...s, total: e.contentLength ?? 0 } });
          else if (e.event === "Progress") set({ state: { ...s, done: s.done + e.chunkLength } });
        });
        set({ state: { kind: "installed", update } });
        await getHost().restart();
      } catch (err) {
        set({ state: { kind: "error", message: `Update failed: ${errorMessage(err)}` }, dialogOpen: false });
      }
    },
    openDialog: () => set({ dialogOpen: true }),
    closeDialog: () => set({ dialogOpen: false }),
    clearError: () => {
      if (get().state.kind === "error") set({ state: { kind: "idle" } });
    },
  }));
}

/** Starts the silent checks: one after 3 s, then every 6 h; the returned stop cancels both. */
export function scheduleChecks(check: () => void): () => void {
  let interval: ReturnType<typeof setInterval> | undefined;
  const first = setTimeout(() => {
    check();
    interval = setInterval(check, CHECK_INTERVAL_MS);
  }, FIRST_CHECK_DELAY_MS);
  return () => {
    clearTimeout(first);
    if (interval !== undefined) clearInterval(interval);
  };
}
