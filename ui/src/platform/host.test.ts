import { afterEach, describe, expect, it, vi } from "vitest";
import { COMMAND_HANDLER, EMIT_FUNCTION, HOST_HANDLER, UPDATE_PROGRESS_EVENT } from "./bridge";
import { webkitHost, type DownloadEvent } from "./host";

type Posted = { handler: string; message: { cmd: string; args: Record<string, unknown> } };

function fakeWebkit(reply: (p: Posted) => unknown) {
  const posted: Posted[] = [];
  const handler = (name: string) => ({
    postMessage: async (message: Posted["message"]) => {
      const p = { handler: name, message };
      posted.push(p);
      return reply(p);
    },
  });
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: { [COMMAND_HANDLER]: handler(COMMAND_HANDLER), [HOST_HANDLER]: handler(HOST_HANDLER) },
  };
  return posted;
}

const emit = (event: string, payload?: unknown) =>
  (window as unknown as Record<string, (e: string, p: unknown) => void>)[EMIT_FUNCTION](event, payload);

afterEach(() => {
  delete (window as unknown as { webkit?: unknown }).webkit;
});

describe("webkit bridge", () => {
  it("posts {cmd, args} to the command handler and unwraps tagged replies", async () => {
    const cases: { reply: unknown; resolves?: unknown; rejects?: unknown }[] = [
      { reply: { ok: { unlocked: true } }, resolves: { unlocked: true } },
      { reply: { ok: null }, resolves: null },
      { reply: { err: { code: "invalid_password", message: "Incorrect master password." } },
        rejects: { code: "invalid_password", message: "Incorrect master password." } },
      { reply: { err: "unknown command: nope" }, rejects: "unknown command: nope" },
      { reply: "garbage", rejects: "Malformed reply from the host" },
    ];
    for (const c of cases) {
      const posted = fakeWebkit(() => c.reply);
      const result = webkitHost.invoke("vault_unlock", { password: "pw" });
      if ("resolves" in c) await expect(result).resolves.toEqual(c.resolves);
      else await expect(result).rejects.toEqual(c.rejects);
      expect(posted).toEqual([{ handler: COMMAND_HANDLER, message: { cmd: "vault_unlock", args: { password: "pw" } } }]);
    }
  });

  it("rejects with a text when the host is missing", async () => {
    await expect(webkitHost.invoke("vault_status", {})).rejects.toBe("The desktop host is not available.");
  });

  it("delivers events through the global emit function until unsubscribed", async () => {
    const seen: unknown[] = [];
    const other: unknown[] = [];
    const stop = await webkitHost.listen("vault-locked", (p) => seen.push(p));
    await webkitHost.listen("data-restored", (p) => other.push(p));
    emit("vault-locked", "sleep");
    emit("unknown-event", 1);
    stop();
    emit("vault-locked", "manual");
    expect(seen).toEqual(["sleep"]);
    expect(other).toEqual([]);
  });

  it("keeps delivering to other handlers when one throws", async () => {
    const seen: unknown[] = [];
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    await webkitHost.listen("reconcile-complete", () => {
      throw new Error("boom");
    });
    await webkitHost.listen("reconcile-complete", (p) => seen.push(p));
    emit("reconcile-complete", { changed: [] });
    expect(seen).toEqual([{ changed: [] }]);
    err.mockRestore();
  });

  it("runs host operations on the host handler", async () => {
    const posted = fakeWebkit((p) => {
      switch (p.message.cmd) {
        case "app_version":
          return { ok: "0.3.1" };
        case "update_check":
          return { ok: { version: "0.4.0", date: "2026-01-02T00:00:00+00:00", notes: "Fixes" } };
        case "update_install":
          emit(UPDATE_PROGRESS_EVENT, { event: "Started", contentLength: 10 });
          emit(UPDATE_PROGRESS_EVENT, { event: "Progress", chunkLength: 4 });
          emit(UPDATE_PROGRESS_EVENT, { event: "Finished" });
          return { ok: null };
        default:
          return { ok: null };
      }
    });
    await expect(webkitHost.appVersion()).resolves.toBe("0.3.1");
    await expect(webkitHost.checkUpdate()).resolves.toEqual({
      version: "0.4.0",
      date: "2026-01-02T00:00:00+00:00",
      notes: "Fixes",
    });
    const events: DownloadEvent[] = [];
    await webkitHost.downloadAndInstall((e) => events.push(e));
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
    // Progress after the install finished no longer reaches the caller.
    emit(UPDATE_PROGRESS_EVENT, { event: "Progress", chunkLength: 1 });
    expect(events).toHaveLength(3);
    await webkitHost.restart();
    expect(posted.map((p) => [p.handler, p.message.cmd])).toEqual([
      [HOST_HANDLER, "app_version"],
      [HOST_HANDLER, "update_check"],
      [HOST_HANDLER, "update_install"],
      [HOST_HANDLER, "restart"],
    ]);
  });

  it("reads no update as null", async () => {
    fakeWebkit(() => ({ ok: null }));
    await expect(webkitHost.checkUpdate()).resolves.toBeNull();
  });
});
