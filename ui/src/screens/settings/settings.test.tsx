import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import { defaultSettings, unlockedHost, unlockedStatus } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";
import { AUTO_LOCK_OPTIONS, CLIPBOARD_OPTIONS, RECONCILE_OPTIONS, ROTATION_OPTIONS } from "./options";
import { kdfDescription } from "./SettingsPage";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost();
});

const openSettings = async () => {
  render(<App client={createQueryClient()} initialPath="/settings" />);
  return screen.findByRole("heading", { name: "Settings" }).then(() => screen.findByText("Auto-lock after inactivity"));
};

describe("settings choices", () => {
  it("label every offered value", () => {
    const labels = (o: { value: string; label: string }[]) => o.map((x) => [x.value, x.label]);
    expect(labels(AUTO_LOCK_OPTIONS)).toEqual([
      ["1", "1 minute"],
      ["5", "5 minutes"],
      ["15", "15 minutes"],
      ["30", "30 minutes"],
      ["60", "1 hour"],
      ["240", "4 hours"],
      ["0", "Never"],
    ]);
    expect(labels(CLIPBOARD_OPTIONS)).toEqual([
      ["15", "15 seconds"],
      ["30", "30 seconds"],
      ["60", "60 seconds"],
      ["120", "120 seconds"],
      ["0", "Never"],
    ]);
    expect(labels(ROTATION_OPTIONS).map((x) => x[1])).toEqual([
      "30 days",
      "60 days",
      "90 days",
      "180 days",
      "365 days",
      "None",
    ]);
    expect(labels(RECONCILE_OPTIONS).map((x) => x[1])).toEqual([
      "Every 1 hour",
      "Every 4 hours",
      "Every 12 hours",
      "Every 24 hours",
      "Off",
    ]);
  });

  it("describe the key derivation, or nothing without it", () => {
    expect(kdfDescription(unlockedStatus.kdf)).toBe(
      "Format v1 · argon2id (64 MiB, 3 iterations, parallelism 1) · AES-256-GCM",
    );
    expect(kdfDescription(null)).toBe("");
  });
});

describe("SettingsPage", () => {
  it("saves a switch as the whole record and shows what the program stored", async () => {
    host.on("settings_update", ({ settings }) => settings);
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await openSettings();
    const sleep = screen.getByRole("switch", { name: "Lock when the computer sleeps" });
    expect(sleep).toBeChecked();
    await user.click(sleep);
    await waitFor(() => expect(sleep).not.toBeChecked());
    expect(host.callsOf("settings_update")[0].args).toEqual({ settings: { ...defaultSettings, lockOnSleep: false } });
  });

  it("keeps the stored value when the program refuses, with its message", async () => {
    host.on("settings_update", () => {
      throw { code: "validation", message: "Auto-lock must be at most 24 hours." };
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await openSettings();
    const updates = screen.getByRole("switch", { name: "Check for updates automatically" });
    await user.click(updates);
    expect(await screen.findByText("Auto-lock must be at most 24 hours.")).toBeInTheDocument();
    expect(updates).not.toBeChecked();
  });

  it("names the update server beside AWS in its network note", async () => {
    await openSettings();
    expect(screen.getByText(/The app only talks to/).textContent).toBe(
      "No telemetry is collected. The app only talks to AWS endpoints, and the update server when update checks are on.",
    );
  });

  it("chooses Never for the auto-lock as 0", async () => {
    host.on("settings_update", ({ settings }) => settings);
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await openSettings();
    await user.click(screen.getByRole("combobox", { name: "Auto-lock after inactivity" }));
    await user.click(await screen.findByRole("option", { name: "Never" }));
    await waitFor(() => expect(host.callsOf("settings_update")).toHaveLength(1));
    expect(host.callsOf("settings_update")[0].args.settings).toMatchObject({ autoLockMinutes: 0 });
  });

  it("disables the biometric switch in this build and shows why", async () => {
    await openSettings();
    expect(screen.getByRole("switch", { name: "Biometric unlock (Touch ID)" })).toBeDisabled();
    expect(screen.getByText(/^Not available in this build\./)).toBeInTheDocument();
    // The hints name what this build uses, never a mechanism it does not have.
    expect(screen.getByText(/^Uses logind's sleep notification/)).toBeInTheDocument();
    expect(screen.queryByText(/macOS|Touch ID unlock needs/)).not.toBeInTheDocument();
    expect(screen.getByText("/home/u/.local/share/orvane")).toBeInTheDocument();
  });

  it("changes the master password only with an acceptable, confirmed new password", async () => {
    host.on("vault_password_strength", { score: 3, label: "Good", feedback: [], acceptable: true });
    host.on("vault_change_password", ({ currentPassword }) => {
      if (currentPassword !== "old password!")
        throw { code: "invalid_password", message: "Incorrect master password." };
      return null;
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await openSettings();
    await user.click(screen.getByRole("button", { name: "Change" }));
    const dialog = await screen.findByRole("dialog");
    const go = within(dialog).getByRole("button", { name: "Change password" });
    await user.type(within(dialog).getByLabelText("Current password"), "wrong one");
    await user.type(within(dialog).getByLabelText("New password"), "brand new passphrase");
    await user.type(within(dialog).getByLabelText("Confirm new password"), "brand new passphrasX");
    expect(within(dialog).getByText("Passwords do not match")).toBeInTheDocument();
    await user.type(within(dialog).getByLabelText("Confirm new password"), "{Backspace}e");
    await within(dialog).findByText("Good.");
    expect(go).toBeEnabled();
    await user.click(go);
    expect(await screen.findByText("Incorrect master password.")).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.clear(within(dialog).getByLabelText("Current password"));
    await user.type(within(dialog).getByLabelText("Current password"), "old password!");
    await user.click(go);
    expect(await screen.findByText("Master password changed. Existing secrets remain readable.")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("closes the backup dialog without a toast when the save dialog is cancelled", async () => {
    host.on("vault_password_strength", { score: 4, label: "Strong", feedback: [], acceptable: true });
    host.on("backup_create", null);
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await openSettings();
    await user.click(screen.getByRole("button", { name: "Create encrypted backup" }));
    const dialog = await screen.findByRole("dialog");
    await user.type(within(dialog).getByLabelText("Backup password"), "backup passphrase 1");
    await user.type(within(dialog).getByLabelText("Confirm backup password"), "backup passphrase 1");
    await within(dialog).findByText("Strong.");
    await user.click(within(dialog).getByRole("button", { name: "Choose location & save" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(host.callsOf("backup_create")[0].args).toEqual({ backupPassword: "backup passphrase 1" });
    expect(screen.queryByText("Encrypted backup saved")).not.toBeInTheDocument();
  });

  it("restores after a verified preview and a typed RESTORE", async () => {
    const preview = {
      createdAt: "2026-03-01T10:00:00+00:00",
      workspaces: 2,
      accounts: 3,
      credentials: 4,
      secrets: 5,
      auditEvents: 6,
    };
    host.on("backup_pick_file", "/home/u/orvane.cvnbackup");
    host.on("backup_preview", preview);
    host.on("backup_restore", ({ backupPassword }) => {
      if (backupPassword !== "backup pass") throw { code: "invalid_password", message: "Incorrect master password." };
      return preview;
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await openSettings();
    await user.click(screen.getByRole("button", { name: "Restore from backup" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("No file selected")).toBeInTheDocument();
    expect(within(dialog).getByLabelText("Backup password")).toBeDisabled();
    await user.click(within(dialog).getByRole("button", { name: "Choose file" }));
    expect(await within(dialog).findByText("/home/u/orvane.cvnbackup")).toBeInTheDocument();
    await user.type(within(dialog).getByLabelText("Backup password"), "backup pasX");
    await user.click(within(dialog).getByRole("button", { name: "Verify backup" }));
    expect(
      await within(dialog).findByText(/2 workspaces · 3 accounts · 4 credentials · 5 secrets · 6 activity events/),
    ).toBeInTheDocument();

    await user.click(within(dialog).getByRole("button", { name: "Replace local data" }));
    const confirm = await screen.findByRole("alertdialog");
    const restore = within(confirm).getByRole("button", { name: "Restore backup" });
    await user.type(within(confirm).getByLabelText(/to confirm/), "restore");
    expect(restore).toBeDisabled();
    await user.clear(within(confirm).getByLabelText(/to confirm/));
    await user.type(within(confirm).getByLabelText(/to confirm/), "RESTORE");
    await user.click(restore);
    // The password differs from the one verified: the program's message, and everything stays open.
    expect(await screen.findAllByText("Incorrect master password.")).not.toHaveLength(0);
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    expect(screen.getByTestId("backup-preview")).toBeInTheDocument();
  });

  it("submits the password, backup and restore dialogs with Enter", async () => {
    host.on("vault_password_strength", { score: 4, label: "Strong", feedback: [], acceptable: true });
    host.on("vault_change_password", null);
    host.on("backup_create", "/home/u/orvane.cvnbackup");
    host.on("backup_pick_file", "/home/u/orvane.cvnbackup");
    host.on("backup_preview", {
      createdAt: "2026-03-01T10:00:00+00:00",
      workspaces: 1,
      accounts: 0,
      credentials: 0,
      secrets: 0,
      auditEvents: 3,
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await openSettings();

    await user.click(screen.getByRole("button", { name: "Change" }));
    let dialog = await screen.findByRole("dialog");
    await user.type(within(dialog).getByLabelText("Current password"), "old password!");
    await user.type(within(dialog).getByLabelText("New password"), "brand new passphrase");
    await within(dialog).findByText("Strong.");
    // Not confirmed yet: Enter does nothing.
    await user.type(within(dialog).getByLabelText("Confirm new password"), "brand new passphras{Enter}");
    expect(host.callsOf("vault_change_password")).toHaveLength(0);
    await user.type(within(dialog).getByLabelText("Confirm new password"), "e{Enter}");
    await waitFor(() => expect(host.callsOf("vault_change_password")).toHaveLength(1));
    expect(host.callsOf("vault_change_password")[0].args).toEqual({
      currentPassword: "old password!",
      newPassword: "brand new passphrase",
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());

    await user.click(screen.getByRole("button", { name: "Create encrypted backup" }));
    dialog = await screen.findByRole("dialog");
    await user.type(within(dialog).getByLabelText("Backup password"), "backup passphrase 1");
    await user.type(within(dialog).getByLabelText("Confirm backup password"), "backup passphrase 1");
    await within(dialog).findByText("Strong.");
    await user.type(within(dialog).getByLabelText("Confirm backup password"), "{Enter}");
    await waitFor(() => expect(host.callsOf("backup_create")).toHaveLength(1));
    expect(host.callsOf("backup_create")[0].args).toEqual({ backupPassword: "backup passphrase 1" });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());

    await user.click(screen.getByRole("button", { name: "Restore from backup" }));
    dialog = await screen.findByRole("dialog");
    await user.click(within(dialog).getByRole("button", { name: "Choose file" }));
    await within(dialog).findByText("/home/u/orvane.cvnbackup");
    await user.type(within(dialog).getByLabelText("Backup password"), "backup pass{Enter}");
    expect(await within(dialog).findByTestId("backup-preview")).toBeInTheDocument();
    expect(host.callsOf("backup_preview")[0].args).toEqual({ backupPassword: "backup pass" });
    // Replacing the local data is never a key press away.
    await user.type(within(dialog).getByLabelText("Backup password"), "{Enter}");
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
  });
});
