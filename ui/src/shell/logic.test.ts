import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { createActivityPinger } from "./activity";
import { isCurrent, shortcutFor } from "./nav";
import { CHECK_INTERVAL_MS, createUpdaterStore, FIRST_CHECK_DELAY_MS, scheduleChecks } from "./updater";

describe("shortcuts", () => {
  const key = (k: string, mods: Partial<{ metaKey: boolean; ctrlKey: boolean; shiftKey: boolean }>) => ({
    key: k,
    metaKey: false,
    ctrlKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    [key("3", { ctrlKey: true }), { kind: "navigate", path: "/accounts" }],
    [key("3", { metaKey: true }), { kind: "navigate", path: "/accounts" }],
    [key("1", { ctrlKey: true }), { kind: "navigate", path: "/" }],
    [key("7", { metaKey: true }), { kind: "navigate", path: "/settings" }],
    [key("8", { metaKey: true }), null],
    [key("3", {}), null],
    [key("L", { metaKey: true, shiftKey: true }), { kind: "lock" }],
    [key("l", { ctrlKey: true, shiftKey: true }), { kind: "lock" }],
    [key("l", { ctrlKey: true }), null],
    [key("L", { shiftKey: true }), null],
  ])("%j -> %j", (e, action) => expect(shortcutFor(e)).toEqual(action));

  it.each([
    ["/", "/", true],
    ["/", "/workspaces", false],
    ["/credentials", "/credentials/abc", true],
    ["/credentials", "/credentialsx", false],
  ])("entry %s current on %s: %s", (entry, loc, current) => expect(isCurrent(entry, loc)).toBe(current));
});

describe("activity pings", () => {
  it("sends at most one touch per 15 s of continuous input, the first at once", () => {
    let now = 1_000_000;
    const touch = vi.fn().mockResolvedValue(null);
    const onInput = createActivityPinger(touch, () => now);
    for (let ms = 0; ms <= 60_000; ms += 100) {
      now = 1_000_000 + ms;
      onInput();
    }
    // At 0, then the first input more than 15 s after each ping: 15.1 s, 30.2 s, 45.3 s, 60.4 s is past the end.
    expect(touch).toHaveBeenCalledTimes(4);
  });

  it("swallows a failing touch", async () => {
    const touch = vi.fn().mockRejectedValue({ code: "vault_locked", message: "x" });
    createActivityPinger(touch, () => 0)();
    await Promise.resolve();
    expect(touch).toHaveBeenCalledOnce();
  });
});

describe("update widget state machine", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });

  const update = { version: "0.4.0", date: "2026-02-01T00:00:00+00:00", notes: "Notes" };

  it.each([
    { manual: false, found: update, state: "available", dialog: false },
    { manual: true, found: update, state: "available", dialog: true },
    { manual: true, found: null, state: "current", dialog: false },
    { manual: false, found: new Error("offline"), state: "idle", dialog: false },
    { manual: true, found: new Error("offline"), state: "error", dialog: false },
  ])("check manual=$manual -> $state", async ({ manual, found, state, dialog }) => {
    host.update = found;
    const store = createUpdaterStore();
    await store.getState().check(manual);
    expect(store.getState().state.kind).toBe(state);
    expect(store.getState().dialogOpen).toBe(dialog);
    if (state === "error") expect(store.getState().state).toEqual({ kind: "error", message: "offline" });
  });

  it("skips a check while checking, downloading or installed", async () => {
    const store = createUpdaterStore();
    for (const state of [
      { kind: "checking" },
      { kind: "installed", update },
      { kind: "downloading", update, done: 0, total: 0 },
    ] as const) {
      store.setState({ state });
      await store.getState().check(true);
      expect(store.getState().state).toEqual(state);
    }
    expect(host.checks).toBe(0);
  });

  it("installs with progress, then restarts", async () => {
    host.update = update;
    const store = createUpdaterStore();
    await store.getState().check(true);
    const seen: unknown[] = [];
    store.subscribe((s) => s.state.kind === "downloading" && seen.push([s.state.done, s.state.total]));
    host.installEvents = [
      { event: "Started", contentLength: 100 },
      { event: "Progress", chunkLength: 40 },
      { event: "Progress", chunkLength: 60 },
      { event: "Finished" },
    ];
    await store.getState().install();
    expect(seen).toEqual([
      [0, 0],
      [0, 100],
      [40, 100],
      [100, 100],
    ]);
    expect(store.getState().state.kind).toBe("installed");
    expect(host.restarts).toBe(1);
  });

  it("a failed install becomes an error, closes the dialog, and a click returns to idle", async () => {
    host.update = update;
    host.installError = "signature mismatch";
    const store = createUpdaterStore();
    await store.getState().check(true);
    await store.getState().install();
    expect(store.getState().state).toEqual({ kind: "error", message: "Update failed: signature mismatch" });
    expect(store.getState().dialogOpen).toBe(false);
    expect(host.restarts).toBe(0);
    store.getState().clearError();
    expect(store.getState().state.kind).toBe("idle");
  });

  it("reads the version once and keeps none on failure", async () => {
    const store = createUpdaterStore();
    await store.getState().loadVersion();
    expect(store.getState().version).toBe("0.3.1");
    host.version = new Error("no");
    const other = createUpdaterStore();
    await other.getState().loadVersion();
    expect(other.getState().version).toBeNull();
  });

  describe("schedule", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());
    it("checks after 3 s, then every 6 h, until stopped", () => {
      const check = vi.fn();
      const stop = scheduleChecks(check);
      vi.advanceTimersByTime(FIRST_CHECK_DELAY_MS - 1);
      expect(check).not.toHaveBeenCalled();
      vi.advanceTimersByTime(1);
      expect(check).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(CHECK_INTERVAL_MS * 2);
      expect(check).toHaveBeenCalledTimes(3);
      stop();
      vi.advanceTimersByTime(CHECK_INTERVAL_MS * 2);
      expect(check).toHaveBeenCalledTimes(3);
    });
    it("stopping before the first check cancels it", () => {
      const check = vi.fn();
      scheduleChecks(check)();
      vi.advanceTimersByTime(CHECK_INTERVAL_MS);
      expect(check).not.toHaveBeenCalled();
    });
  });
});
