import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BRIDGE_GLOBAL, type BridgeProgress, type PageBridge } from "./bridge";
import { progressAdapter, webkitHost, type DownloadEvent } from "./host";

function installBridge(overrides: Partial<PageBridge>): PageBridge {
  const b: PageBridge = {
    invoke: vi.fn().mockResolvedValue(null),
    listen: vi.fn().mockResolvedValue(() => {}),
    version: vi.fn().mockResolvedValue("0.3.1"),
    checkUpdate: vi.fn().mockResolvedValue(null),
    downloadAndInstall: vi.fn().mockResolvedValue(null),
    restart: vi.fn().mockResolvedValue(null),
    ...overrides,
  };
  (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL] = b;
  return b;
}

afterEach(() => {
  delete (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
});

describe("desktop bridge", () => {
  it("passes commands through and keeps the raw rejection", async () => {
    const envelope = { code: "invalid_password", message: "Incorrect master password." };
    const b = installBridge({
      invoke: vi.fn(async (name: string) => {
        if (name === "vault_unlock") throw envelope;
        if (name === "nope") throw "unknown command: nope";
        return { unlocked: true };
      }),
    });
    await expect(webkitHost.invoke("vault_status", {})).resolves.toEqual({ unlocked: true });
    await expect(webkitHost.invoke("vault_unlock", { password: "x" })).rejects.toBe(envelope);
    await expect(webkitHost.invoke("nope", {})).rejects.toBe("unknown command: nope");
    expect(b.invoke).toHaveBeenCalledWith("vault_unlock", { password: "x" });
  });

  it("rejects with a text when the host is missing", async () => {
    await expect(webkitHost.invoke("vault_status", {})).rejects.toBe("The desktop host is not available.");
    await expect(webkitHost.listen("vault-locked", () => {})).rejects.toBe("The desktop host is not available.");
  });

  it("subscribes through the bridge and hands back its unsubscribe", async () => {
    const stop = vi.fn();
    const b = installBridge({ listen: vi.fn().mockResolvedValue(stop) });
    const handler = () => {};
    const unsubscribe = await webkitHost.listen("data-restored", handler);
    expect(b.listen).toHaveBeenCalledWith("data-restored", handler);
    unsubscribe();
    expect(stop).toHaveBeenCalledOnce();
  });

  it("has the version the program is built as, set once in CMakeLists.txt", async () => {
    const cmake = readFileSync(resolve(process.cwd(), "../CMakeLists.txt"), "utf8");
    const project = /^project\(orvane VERSION (\S+)/m.exec(cmake)?.[1];
    expect(project).toMatch(/^\d+\.\d+\.\d+$/);
    await expect(webkitHost.appVersion()).resolves.toBe(project);
  });

  it("reads an update, and normalises a missing date or notes", async () => {
    installBridge({ checkUpdate: vi.fn().mockResolvedValue({ version: "0.4.0", notes: "Fixes" }) });
    await expect(webkitHost.checkUpdate()).resolves.toEqual({ version: "0.4.0", date: null, notes: "Fixes" });
    installBridge({});
    await expect(webkitHost.checkUpdate()).resolves.toBeNull();
  });

  it("turns cumulative progress into Started, Progress and Finished", async () => {
    installBridge({
      downloadAndInstall: vi.fn(async (onProgress: (p: BridgeProgress) => void) => {
        onProgress({ downloaded: 0, total: 100 });
        onProgress({ downloaded: 40, total: 100 });
        onProgress({ downloaded: 40, total: 100 });
        onProgress({ downloaded: 100, total: 100 });
        return null;
      }),
    });
    const events: DownloadEvent[] = [];
    await webkitHost.downloadAndInstall((e) => events.push(e));
    expect(events).toEqual([
      { event: "Started", contentLength: 100 },
      { event: "Progress", chunkLength: 40 },
      { event: "Progress", chunkLength: 60 },
      { event: "Finished" },
    ]);
  });

  it("reports an unknown total as none, and a failed install without Finished", async () => {
    const events: DownloadEvent[] = [];
    const p = progressAdapter((e) => events.push(e));
    p.report({ downloaded: 10, total: null });
    expect(events).toEqual([
      { event: "Started", contentLength: null },
      { event: "Progress", chunkLength: 10 },
    ]);
    installBridge({ downloadAndInstall: vi.fn().mockRejectedValue("signature does not verify") });
    const after: DownloadEvent[] = [];
    await expect(webkitHost.downloadAndInstall((e) => after.push(e))).rejects.toBe("signature does not verify");
    expect(after).toEqual([]);
  });

  it("asks the host to restart", async () => {
    const b = installBridge({});
    await webkitHost.restart();
    expect(b.restart).toHaveBeenCalledOnce();
  });
});
