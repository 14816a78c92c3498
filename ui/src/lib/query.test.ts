import { beforeEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { useVaultStore } from "@/stores/vault";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { onDataRestored, subscribeProgramEvents } from "./events";
import { createQueryClient, invalidate, queryKeys, STALE_TIME_MS } from "./query";
import type { QueryClient } from "@tanstack/react-query";
import type { LockReason, SweepSummary } from "@/platform/contract.generated";

const sweep = (changed: string[]): SweepSummary => ({
  startedAt: "2026-12-17T10:00:00+00:00",
  finishedAt: "2026-12-17T10:00:01+00:00",
  accountsChecked: 1,
  accountsSkipped: [],
  credentialsChecked: 4,
  credentialsFailed: 0,
  attention: 0,
  changed,
  trigger: "scheduled",
});

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { info: vi.fn(), error: vi.fn(), success: vi.fn() }) }));

let client: QueryClient;
let host: FakeHost;

const seed = () => {
  for (const key of [
    queryKeys.credentials,
    queryKeys.credential("c1"),
    queryKeys.credential("c2"),
    queryKeys.bucketList(null),
    queryKeys.bucketList("a1"),
    queryKeys.dashboard,
    queryKeys.workspaces,
    queryKeys.lastSweep,
    queryKeys.settings,
  ]) {
    client.setQueryData(key, { seeded: true });
  }
};
const stale = () =>
  client
    .getQueryCache()
    .getAll()
    .filter((q) => q.state.isInvalidated)
    .map((q) => JSON.stringify(q.queryKey))
    .sort();

beforeEach(() => {
  client = createQueryClient();
  host = installFakeHost();
  vi.mocked(toast.info).mockClear();
});

describe("query cache", () => {
  it("has no retry, no refetch on focus and 5000 ms freshness", () => {
    const q = client.getDefaultOptions().queries!;
    expect(q.retry).toBe(false);
    expect(q.refetchOnWindowFocus).toBe(false);
    expect(q.staleTime).toBe(STALE_TIME_MS);
    expect(STALE_TIME_MS).toBe(5000);
  });

  it("marks by key prefix", async () => {
    const cases: { keys: readonly (readonly unknown[])[]; marked: string[] }[] = [
      { keys: [queryKeys.credentials], marked: ['["credentials","c1"]', '["credentials","c2"]', '["credentials"]'] },
      { keys: [queryKeys.credential("c1")], marked: ['["credentials","c1"]'] },
      { keys: [queryKeys.buckets], marked: ['["buckets","a1"]', '["buckets","all"]'] },
      { keys: [queryKeys.workspaces, queryKeys.dashboard], marked: ['["dashboard"]', '["workspaces"]'] },
    ];
    for (const c of cases) {
      client.clear();
      seed();
      await invalidate(client, ...c.keys);
      expect(stale()).toEqual([...c.marked].sort());
    }
  });

  it("marks every query without a key", async () => {
    seed();
    await invalidate(client);
    expect(stale()).toHaveLength(9);
  });
});

describe("program events", () => {
  it("vault-locked drops every cached result and toasts for any reason but manual", async () => {
    useVaultStore.setState({ status: { unlocked: true, initialized: true } as never, loading: false });
    await subscribeProgramEvents(client);
    const cases: { reason: LockReason; toast: string | null }[] = [
      { reason: "manual", toast: null },
      { reason: "sleep", toast: "The computer went to sleep." },
      { reason: "inactivity", toast: "Inactivity timeout reached." },
    ];
    for (const c of cases) {
      seed();
      vi.mocked(toast.info).mockClear();
      host.emit("vault-locked", c.reason);
      expect(client.getQueryCache().getAll()).toHaveLength(0);
      expect(useVaultStore.getState().lastLockReason).toBe(c.reason);
      expect(useVaultStore.getState().status?.unlocked).toBe(false);
      if (c.toast) expect(toast.info).toHaveBeenCalledWith("Vault locked", { description: c.toast });
      else expect(toast.info).not.toHaveBeenCalled();
    }
  });

  it("reconcile-complete refreshes credentials, dashboard and reconcile, toasting only changes", async () => {
    await subscribeProgramEvents(client);
    seed();
    host.emit("reconcile-complete", sweep([]));
    await Promise.resolve();
    expect(stale()).toEqual(
      [
        '["credentials","c1"]',
        '["credentials","c2"]',
        '["credentials"]',
        '["dashboard"]',
        '["reconcile","last"]',
      ].sort(),
    );
    expect(toast.info).not.toHaveBeenCalled();
    host.emit("reconcile-complete", sweep(["a: x", "b: y", "c: z", "d: w"]));
    expect(toast.info).toHaveBeenCalledWith("Reconciliation: 4 credential(s) changed state", {
      description: "a: x · b: y · c: z",
    });
  });

  it("data-restored marks every query", async () => {
    seed();
    onDataRestored(client);
    await Promise.resolve();
    expect(stale()).toHaveLength(9);
  });

  it("unsubscribes all three", async () => {
    const stop = await subscribeProgramEvents(client);
    expect([...host.listeners.values()].map((s) => s.size)).toEqual([1, 1, 1]);
    stop();
    expect([...host.listeners.values()].map((s) => s.size)).toEqual([0, 0, 0]);
  });
});
