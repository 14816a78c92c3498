import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import type { PasswordStrength } from "@/lib/types";
import { unlockedHost, unlockedStatus } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";
import { PasswordStrengthMeter, STRENGTH_DEBOUNCE_MS } from "./PasswordStrengthMeter";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost();
});

const strength = (score: number, acceptable: boolean, feedback: string[] = []): PasswordStrength => ({
  score,
  label: ["Very weak", "Weak", "Fair", "Good", "Strong"][score],
  feedback,
  acceptable,
});

describe("PasswordStrengthMeter", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("asks once per 120 ms pause and drops answers for an older text", async () => {
    const pending = new Map<string, (v: PasswordStrength) => void>();
    host.on("vault_password_strength", ({ password }) => new Promise((r) => pending.set(String(password), r)));
    const results: (PasswordStrength | undefined)[] = [];
    const { rerender } = render(<PasswordStrengthMeter password="" onResult={(r) => results.push(r)} />);
    expect(results).toEqual([undefined]);
    for (const text of ["a", "ab", "abc"]) {
      rerender(<PasswordStrengthMeter password={text} onResult={(r) => results.push(r)} />);
      await act(async () => vi.advanceTimersByTime(STRENGTH_DEBOUNCE_MS - 1));
    }
    await act(async () => vi.advanceTimersByTime(1));
    expect(host.callsOf("vault_password_strength").map((c) => c.args.password)).toEqual(["abc"]);

    rerender(<PasswordStrengthMeter password="abcd" onResult={(r) => results.push(r)} />);
    await act(async () => vi.advanceTimersByTime(STRENGTH_DEBOUNCE_MS));
    // The answer for "abc" arrives after the text changed: dropped.
    await act(async () => pending.get("abc")!(strength(4, true)));
    await act(async () => pending.get("abcd")!(strength(1, false, ["Add another word or two."])));
    expect(results).toEqual([undefined, strength(1, false, ["Add another word or two."])]);
    expect(screen.getByText("Weak.")).toBeInTheDocument();
    expect(screen.getByText(/Add another word or two\./)).toBeInTheDocument();
    expect(screen.getAllByTestId("strength-meter")[0].querySelectorAll('[data-filled="true"]')).toHaveLength(1);
  });

  it("reads the label and 'Good choice.' when there is no advice", async () => {
    host.on("vault_password_strength", strength(4, true));
    render(<PasswordStrengthMeter password="long enough passphrase" />);
    await act(async () => vi.advanceTimersByTime(STRENGTH_DEBOUNCE_MS));
    expect(screen.getByText("Strong.")).toBeInTheDocument();
    expect(screen.getByText(/Good choice\./)).toBeInTheDocument();
  });
});

describe("SetupScreen", () => {
  it("enables Create vault only with the rules met, the tick and an acceptable verdict", async () => {
    host.on("vault_status", { ...unlockedStatus, initialized: false, unlocked: false, kdf: null });
    host.on("vault_password_strength", ({ password }) =>
      String(password).length >= 12 ? strength(3, true) : strength(1, false),
    );
    host.on("vault_initialize", unlockedStatus);
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    render(<App client={createQueryClient()} />);
    await user.click(await screen.findByRole("button", { name: "Create master password" }));
    const create = screen.getByRole("button", { name: "Create vault" });
    const password = screen.getByLabelText("Master password");
    const confirm = screen.getByLabelText("Confirm password");

    await user.type(password, "elevenchars");
    expect(screen.queryByText("Use at least 12 characters")).not.toBeInTheDocument();
    await user.type(confirm, "elevenchars");
    expect(screen.getByText("Use at least 12 characters")).toBeInTheDocument();

    await user.clear(password);
    await user.clear(confirm);
    await user.type(password, "a much longer passphrase");
    await user.type(confirm, "a much longer passphrasX");
    expect(screen.getByText("Passwords do not match")).toBeInTheDocument();
    await user.type(confirm, "{Backspace}e");
    expect(screen.queryByText("Passwords do not match")).not.toBeInTheDocument();
    expect(await screen.findByText("Good.")).toBeInTheDocument();
    expect(create).toBeDisabled();
    await user.click(screen.getByRole("checkbox"));
    expect(create).toBeEnabled();

    await user.click(screen.getByRole("button", { name: "Show password" }));
    expect(password).toHaveAttribute("type", "text");
    expect(confirm).toHaveAttribute("type", "text");

    await user.click(create);
    expect(await screen.findByText("Vault created. It is unlocked for this session.")).toBeInTheDocument();
    expect(host.callsOf("vault_initialize")).toEqual([
      { cmd: "vault_initialize", args: { password: "a much longer passphrase" } },
    ]);
    expect(await screen.findByRole("heading", { name: "Dashboard" })).toBeInTheDocument();
  });
});

describe("the network promise", () => {
  it("names the update check on the welcome screen, since update checks are on by default", async () => {
    host.on("vault_status", { ...unlockedStatus, initialized: false, unlocked: false, kdf: null });
    render(<App client={createQueryClient()} />);
    const promise = await screen.findByText(/Internet access is only used/);
    expect(promise.textContent).toMatch(/AWS APIs.*the update server when update checks are on\.$/);
  });
});
