import { act, fireEvent, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { queryKeys } from "@/lib/query";
import type { FakeHost } from "@/test/fakeHost";
import { installFakeHost } from "@/test/fakeHost";
import { defaultSettings } from "@/test/fixtures";
import { renderScreen } from "@/test/renderScreen";
import { AccessKeyIdField, SecretField } from "./KeyFields";
import { REVEAL_MS, useRevealedSecret } from "./useRevealedSecret";

const SECRET = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
const HIDDEN = "•".repeat(40);

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost().on("settings_get", defaultSettings).on("key_reveal_secret", SECRET).on("key_copy", null);
});
afterEach(() => {
  vi.useRealTimers();
});

const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const toggle = () => screen.getByRole("button", { name: /^(Reveal|Hide) secret$/ });

describe("SecretField", () => {
  it("hides a revealed secret after a minute; hiding cancels the minute; each reveal starts a new one", async () => {
    vi.useFakeTimers();
    renderScreen(<SecretField keyId="k1" secretAvailable />);
    const field = screen.getByTestId("secret");
    expect(field).toHaveTextContent(HIDDEN);

    fireEvent.click(toggle());
    await flush();
    expect(field).toHaveTextContent(SECRET);
    expect(host.callsOf("key_reveal_secret")[0].args).toEqual({ keyId: "k1" });
    await pass(REVEAL_MS - 1);
    expect(field).toHaveTextContent(SECRET);
    await pass(1);
    expect(field).toHaveTextContent(HIDDEN);
    expect(toggle()).toHaveAccessibleName("Reveal secret");

    // Revealed, hidden by hand half-way (no call), revealed again: the new minute counts from then.
    fireEvent.click(toggle());
    await flush();
    await pass(30_000);
    fireEvent.click(toggle());
    expect(field).toHaveTextContent(HIDDEN);
    expect(host.callsOf("key_reveal_secret")).toHaveLength(2);
    await pass(10_000);
    fireEvent.click(toggle());
    await flush();
    await pass(REVEAL_MS - 10_000);
    expect(field).toHaveTextContent(SECRET);
    await pass(10_000);
    expect(field).toHaveTextContent(HIDDEN);
  });

  it("keeps the secret out of the page once the field is gone", async () => {
    vi.useFakeTimers();
    const { unmount, container } = renderScreen(<SecretField keyId="k1" secretAvailable />);
    fireEvent.click(toggle());
    await flush();
    expect(container).toHaveTextContent(SECRET);
    unmount();
    expect(document.body).not.toHaveTextContent(SECRET);
  });

  it("shows a failed reveal as a toast and stays hidden", async () => {
    host.on("key_reveal_secret", () => {
      throw { code: "not_found", message: "No secret is stored locally for this access key." };
    });
    renderScreen(<SecretField keyId="k1" secretAvailable />);
    fireEvent.click(toggle());
    expect(await screen.findByText("No secret is stored locally for this access key.")).toBeInTheDocument();
    expect(screen.getByTestId("secret")).toHaveTextContent(HIDDEN);
  });

  it("says a secret that is not stored cannot be shown", () => {
    renderScreen(<SecretField keyId="k1" secretAvailable={false} />);
    expect(screen.getByText("Not stored locally")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Reveal secret" })).not.toBeInTheDocument();
  });

  it.each([
    { settings: { ...defaultSettings, clipboardClearSeconds: 45 }, toast: "Secret copied. Clipboard clears in 45s." },
    { settings: { ...defaultSettings, clipboardClearSeconds: 0 }, toast: "Secret copied" },
    { settings: null, toast: "Secret copied. Clipboard clears in 30s." },
  ])("copies through the program and tells when the clipboard clears: $toast", async ({ settings, toast }) => {
    // Settings that never arrive count as the 30 s default.
    host.on("settings_get", () => (settings ? settings : new Promise(() => {})));
    const { client } = renderScreen(<SecretField keyId="k9" secretAvailable />);
    if (settings) await waitFor(() => expect(client.getQueryData(queryKeys.settings)).toEqual(settings));
    fireEvent.click(screen.getByRole("button", { name: "Copy secret access key" }));
    expect(await screen.findByText(toast, { exact: true })).toBeInTheDocument();
    expect(host.callsOf("key_copy")[0].args).toEqual({ keyId: "k9", field: "secret_access_key" });
  });
});

describe("AccessKeyIdField", () => {
  it("masks the id until shown and copies it through the program", async () => {
    renderScreen(<AccessKeyIdField keyId="k1" accessKeyId="AKIAIOSFODNN7EXAMPLE" />);
    const id = screen.getByTestId("access-key-id");
    expect(id).toHaveTextContent("AKIA" + "•".repeat(12) + "MPLE");
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(id).toHaveTextContent("AKIAIOSFODNN7EXAMPLE");
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(id).toHaveTextContent("AKIA" + "•".repeat(12) + "MPLE");
    fireEvent.click(screen.getByRole("button", { name: "Copy access key ID" }));
    expect(await screen.findByText("Access key ID copied")).toBeInTheDocument();
    expect(host.callsOf("key_copy")[0].args).toEqual({ keyId: "k1", field: "access_key_id" });
  });

  it("shows a failed copy by its message", async () => {
    host.on("key_copy", () => {
      throw { code: "internal", message: "Clipboard unavailable" };
    });
    renderScreen(<AccessKeyIdField keyId="k1" accessKeyId="AKIAIOSFODNN7EXAMPLE" />);
    fireEvent.click(screen.getByRole("button", { name: "Copy access key ID" }));
    expect(await screen.findByText("Clipboard unavailable")).toBeInTheDocument();
  });
});

describe("useRevealedSecret for a preview", () => {
  it("drops an answer that arrives after the preview was hidden, and hides a shown one after a minute", async () => {
    vi.useFakeTimers();
    let answer!: (text: string) => void;
    const { result } = renderHook(() => useRevealedSecret());
    act(() => void result.current.reveal(() => new Promise<string>((resolve) => (answer = resolve))));
    expect(result.current.busy).toBe(true);
    // The format changed while rendering: the preview is dropped before its answer came.
    act(() => result.current.hide());
    await act(async () => answer("export AWS_SECRET_ACCESS_KEY=" + SECRET));
    expect(result.current).toMatchObject({ text: null, busy: false });

    await act(() => result.current.reveal(() => Promise.resolve("[default]\naws_secret_access_key=" + SECRET)));
    expect(result.current.text).toContain(SECRET);
    await pass(REVEAL_MS);
    expect(result.current.text).toBeNull();
  });
});
