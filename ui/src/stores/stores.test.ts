import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost } from "@/test/fakeHost";
import { unlockedStatus } from "@/test/fixtures";
import { applyTheme, useUiStore } from "./ui";
import { useVaultStore } from "./vault";

beforeEach(() => useVaultStore.setState({ status: null, loading: true, lastLockReason: null }));

describe("vaultStore", () => {
  it("refresh stores the status and ends loading", async () => {
    installFakeHost().on("vault_status", unlockedStatus);
    await expect(useVaultStore.getState().refresh()).resolves.toEqual(unlockedStatus);
    expect(useVaultStore.getState()).toMatchObject({ status: unlockedStatus, loading: false });
  });

  it("refresh failure leaves loading on", async () => {
    installFakeHost().on("vault_status", () => {
      throw { code: "database", message: "Database error: x" };
    });
    await expect(useVaultStore.getState().refresh()).rejects.toMatchObject({ code: "database" });
    expect(useVaultStore.getState().loading).toBe(true);
  });

  it("markLocked keeps the other members; setStatus clears the reason", () => {
    const s = useVaultStore.getState();
    s.setStatus(unlockedStatus);
    s.markLocked("sleep");
    expect(useVaultStore.getState().status).toEqual({ ...unlockedStatus, unlocked: false });
    expect(useVaultStore.getState().lastLockReason).toBe("sleep");
    s.setStatus(unlockedStatus);
    expect(useVaultStore.getState().lastLockReason).toBeNull();
  });
});

describe("theme", () => {
  const prefersDark = (dark: boolean) => {
    window.matchMedia = ((q: string) => ({
      matches: dark && q.includes("dark"),
    })) as unknown as typeof window.matchMedia;
  };
  it.each([
    ["dark", false, true],
    ["light", true, false],
    ["system", true, true],
    ["system", false, false],
  ] as const)("%s with OS dark=%s -> dark=%s", (theme, os, dark) => {
    prefersDark(os);
    applyTheme(theme);
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
    expect(document.documentElement.style.colorScheme).toBe(dark ? "dark" : "light");
  });

  it("setTheme applies and stores", () => {
    prefersDark(false);
    useUiStore.getState().setTheme("light");
    expect(useUiStore.getState().theme).toBe("light");
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});
