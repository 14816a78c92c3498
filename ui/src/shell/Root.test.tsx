import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import { defaultSettings, unlockedHost, unlockedStatus } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost();
});

const renderApp = () => render(<App client={createQueryClient()} />);

describe("app root", () => {
  it("shows the setup screen for a vault not yet created", async () => {
    host.on("vault_status", { ...unlockedStatus, initialized: false, unlocked: false, kdf: null });
    renderApp();
    expect(await screen.findByText("Welcome to Orvane")).toBeInTheDocument();
  });

  it("keeps the splash and toasts the error when the first status read fails", async () => {
    host.on("vault_status", () => {
      throw { code: "database", message: "Database error: disk I/O error" };
    });
    renderApp();
    expect(await screen.findByText("AppError: Database error: disk I/O error")).toBeInTheDocument();
    expect(screen.getByLabelText("Loading")).toBeInTheDocument();
  });

  it("applies the stored theme, or dark when the settings cannot be read", async () => {
    host.on("settings_get", { ...defaultSettings, theme: "light" });
    const first = renderApp();
    await waitFor(() => expect(document.documentElement.classList.contains("dark")).toBe(false));
    first.unmount();
    host.on("settings_get", () => {
      throw "nope";
    });
    renderApp();
    await waitFor(() => expect(document.documentElement.classList.contains("dark")).toBe(true));
    expect(document.documentElement.style.colorScheme).toBe("dark");
  });

  it("navigates with Ctrl+digit, locks with Ctrl+Shift+L and returns to the same page after unlocking", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderApp();
    await screen.findByRole("heading", { name: "Dashboard" });
    await user.keyboard("{Control>}6{/Control}");
    expect(await screen.findByRole("heading", { name: "Activity" })).toBeInTheDocument();
    await user.keyboard("{Meta>}8{/Meta}");
    expect(screen.getByRole("heading", { name: "Activity" })).toBeInTheDocument();

    await user.keyboard("{Control>}{Shift>}L{/Shift}{/Control}");
    expect(await screen.findByText("Vault locked")).toBeInTheDocument();
    expect(screen.getByText("The vault was locked.")).toBeInTheDocument();
    expect(host.callsOf("vault_lock")).toHaveLength(1);

    host.on("vault_unlock", ({ password }) => {
      if (password !== "correct horse battery")
        throw { code: "invalid_password", message: "Incorrect master password." };
      return unlockedStatus;
    });
    const field = screen.getByLabelText("Master password");
    await user.type(field, "wrong{Enter}");
    expect(await screen.findByText("Incorrect master password.")).toBeInTheDocument();
    expect(field).toHaveValue("wrong");
    expect(field).toHaveAttribute("aria-invalid", "true");

    await user.clear(field);
    await user.type(field, "correct horse battery{Enter}");
    expect(await screen.findByRole("heading", { name: "Activity" })).toBeInTheDocument();
  });

  it("opens each page at its top, whatever the page before was scrolled to", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderApp();
    await screen.findByRole("heading", { name: "Dashboard" });
    const area = screen.getByRole("main");
    for (const [key, heading] of [
      ["6", "Activity"],
      ["1", "Dashboard"],
    ]) {
      area.scrollTop = 280;
      await user.keyboard(`{Control>}${key}{/Control}`);
      expect(await screen.findByRole("heading", { name: heading })).toBeInTheDocument();
      expect(area.scrollTop).toBe(0);
    }
  });

  it("shows toasts one above another, each readable, none over another", async () => {
    renderApp();
    await screen.findByRole("heading", { name: "Dashboard" });
    act(() => {
      toast.success("Key deleted");
      toast.success("IAM user deleted");
      toast.error("Refused");
    });
    await waitFor(() => expect(document.querySelectorAll("[data-sonner-toast]")).toHaveLength(3));
    // Collapsed, the stack hides all but the front toast behind it.
    for (const shown of document.querySelectorAll("[data-sonner-toast]"))
      expect(shown).toHaveAttribute("data-expanded", "true");
  });

  it("still shows the unlock view when vault_lock fails", async () => {
    host.on("vault_lock", () => {
      throw { code: "internal", message: "boom" };
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderApp();
    await user.click(await screen.findByRole("button", { name: /Lock vault/ }));
    expect(await screen.findByText("Vault locked")).toBeInTheDocument();
  });

  it("reacts to a lock event from the program with its reason text and toast", async () => {
    renderApp();
    await screen.findByRole("heading", { name: "Dashboard" });
    await waitFor(() => expect(host.listeners.get("vault-locked")?.size).toBe(1));
    act(() => host.emit("vault-locked", "inactivity"));
    expect(await screen.findByText("The vault was locked after a period of inactivity.")).toBeInTheDocument();
    expect(await screen.findByText("Inactivity timeout reached.")).toBeInTheDocument();
  });

  it("pings vault_touch on input while the shell is shown", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderApp();
    await screen.findByRole("heading", { name: "Dashboard" });
    await user.pointer({ coords: { x: 5, y: 5 } });
    await user.keyboard("a");
    await waitFor(() => expect(host.callsOf("vault_touch")).toHaveLength(1));
  });

  it("shows the first-start text on the unlock screen", async () => {
    host.on("vault_status", { ...unlockedStatus, unlocked: false });
    renderApp();
    expect(await screen.findByText("Enter your master password to continue.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Unlock" })).toBeDisabled();
    expect(screen.queryByText(/Touch ID/)).not.toBeInTheDocument();
  });
});
