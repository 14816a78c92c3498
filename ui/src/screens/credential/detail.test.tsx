import { act, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import { useVaultStore } from "@/stores/vault";
import { account, unlockedHost, unlockedStatus, workspace } from "@/test/fixtures";
import type { KeyTestResult, RotationKey } from "@/lib/types";
import type { FakeHost } from "@/test/fakeHost";
import { usePlaintextPreview } from "./ExportDialog";
import { credential, key } from "./testData";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost()
    .on("accounts_list", [account("a1", "w1", "123456789012", "Prod")])
    .on("workspaces_list", [workspace("w1", "Main")])
    .on("policy_preview", (args) => ({
      documentPretty: "{}",
      document: "{}",
      hash: "h",
      capabilities: ["Read objects in b1"],
      warnings: [],
      config: args.config,
      sizeChars: 2,
    }));
});
afterEach(() => vi.useRealTimers());

const open = async (extra: Parameters<typeof credential>[0] = {}) => {
  host.on("credential_get", credential(extra));
  render(<App client={createQueryClient()} initialPath="/credentials/c1" />);
  await screen.findByRole("heading", { name: "uploads-prod" });
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("credential detail page", () => {
  it("shows the orphaned alert and disables AWS actions without the account", async () => {
    host.on("accounts_list", []);
    await open();
    expect(screen.getByText("Orphaned record")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Refresh from AWS/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: /Rotate key/ })).toBeDisabled();
    expect(screen.getByRole("button", { name: /Edit permissions/ })).toBeDisabled();
  });

  it("keeps busy state per key: a test on one key leaves the other key free", async () => {
    const first = deferred<KeyTestResult>();
    host.on("key_test", (args) =>
      args.keyId === "k1" ? first.promise : { ok: true, message: "Key works", arn: null, attempts: 1 },
    );
    await open({ keys: [key("k1"), key("k2")] });
    const [one, two] = screen.getAllByTestId("key-card");
    const user = userEvent.setup();
    await user.click(within(one).getByRole("button", { name: "Test" }));
    expect(within(one).getByRole("button", { name: "Test" })).toBeDisabled();
    expect(within(one).getByRole("button", { name: /Delete/ })).toBeDisabled();
    expect(within(two).getByRole("button", { name: "Test" })).toBeEnabled();

    await user.click(within(two).getByRole("button", { name: "Test" }));
    await screen.findByText("Key works");
    // The second key finishing does not clear the first key's state.
    expect(within(one).getByRole("button", { name: "Test" })).toBeDisabled();
    expect(within(two).getByRole("button", { name: "Test" })).toBeEnabled();

    await act(async () => first.resolve({ ok: false, message: "Refused", arn: null, attempts: 5 }));
    await waitFor(() => expect(within(one).getByRole("button", { name: "Test" })).toBeEnabled());
    expect(host.callsOf("key_test").map((c) => c.args.keyId)).toEqual(["k1", "k2"]);
  });

  it("deletes a key only after DELETE is typed", async () => {
    host.on("key_delete", (args) => key(args.keyId, { awsStatus: "deleted", secretAvailable: false }));
    await open();
    const user = userEvent.setup();
    await user.click(within(screen.getByTestId("key-card")).getByRole("button", { name: /Delete/ }));
    const confirm = screen.getByRole("button", { name: "Delete key" });
    expect(confirm).toBeDisabled();
    await user.type(screen.getByLabelText(/to confirm/), "DELETE");
    await user.click(confirm);
    await screen.findByText("Key deleted");
    expect(host.callsOf("key_delete")[0].args).toEqual({ keyId: "k1" });
  });

  it("puts the focus where the deletions ask for typing: DELETE and the IAM user name", async () => {
    host.on("deletion_plan", {
      dependencies: {
        accessKeys: ["AKIAEXAMPLEKEY000001"],
        attachedPolicies: [],
        inlinePolicies: [],
        groups: [],
        hasLoginProfile: false,
        mfaDevices: [],
        signingCertificates: [],
        sshPublicKeys: [],
        serviceSpecificCredentials: [],
      },
      managedPolicyArn: null,
      managedPolicyAttachments: 0,
      requiresAdvanced: false,
      blockers: [],
    });
    await open();
    const user = userEvent.setup();
    await user.click(within(screen.getByTestId("key-card")).getByRole("button", { name: /Delete/ }));
    // Typed at once, without a click into the field: the keys land in it.
    await user.keyboard("DELETE");
    expect(screen.getByLabelText(/to confirm/)).toHaveFocus();
    expect(screen.getByLabelText(/to confirm/)).toHaveValue("DELETE");
    await user.click(screen.getByRole("button", { name: "Cancel" }));

    await user.click(screen.getByRole("button", { name: "More actions" }));
    await user.click(await screen.findByRole("menuitem", { name: /Delete IAM user from AWS/ }));
    const name = await screen.findByLabelText("Type the IAM user name to confirm");
    await waitFor(() => expect(name).toHaveFocus());
    await user.keyboard("orvane-uploads-prod");
    expect(name).toHaveValue("orvane-uploads-prod");
  });
});

describe("rotation dialog", () => {
  const rotationKey = (accessKeyId: string): RotationKey => ({
    accessKeyId,
    status: "active",
    createDate: "2026-01-01T00:00:00+00:00",
    secretAvailable: false,
    localKeyId: null,
  });

  it("asks AWS for the key slots each time it opens", async () => {
    // Keys change in AWS without the page knowing (another tool, or a key deleted just now):
    // an answer kept from the last opening would show the wrong slots.
    let keys = [rotationKey("AKIAONE"), rotationKey("AKIATWO")];
    host.on("rotation_status", () => ({ credential: credential(), slotAvailable: keys.length < 2, awsKeys: keys }));
    await open();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: /Rotate key/ }));
    expect(await screen.findByText("Both key slots are in use")).toBeInTheDocument();
    await user.click(screen.getAllByRole("button", { name: "Close" })[0]);
    await waitFor(() => expect(screen.queryByText("Rotate access key")).not.toBeInTheDocument());

    keys = [rotationKey("AKIAONE")];
    await user.click(screen.getByRole("button", { name: /Rotate key/ }));
    expect(await screen.findByText(/A slot is free/)).toBeInTheDocument();
    expect(screen.queryByText("Both key slots are in use")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Continue" })).toBeEnabled();
    expect(host.callsOf("rotation_status")).toHaveLength(2);
  });
});

describe("export preview", () => {
  it("hides the plaintext after a minute", async () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => usePlaintextPreview());
    await act(() => result.current.reveal(async () => "AWS_SECRET_ACCESS_KEY=s"));
    expect(result.current.text).toBe("AWS_SECRET_ACCESS_KEY=s");
    act(() => vi.advanceTimersByTime(59_000));
    expect(result.current.text).not.toBeNull();
    act(() => vi.advanceTimersByTime(1_000));
    expect(result.current.text).toBeNull();
  });

  it("drops the plaintext when the vault locks", async () => {
    useVaultStore.setState({ status: unlockedStatus, loading: false });
    const { result } = renderHook(() => usePlaintextPreview());
    await act(() => result.current.reveal(async () => "secret text"));
    expect(result.current.text).toBe("secret text");
    act(() => useVaultStore.getState().markLocked("inactivity"));
    expect(result.current.text).toBeNull();
  });

  it("drops the preview when the format changes", async () => {
    host.on("export_render", (args) => `rendered ${String(args.format)}`);
    await open();
    const user = userEvent.setup();
    await user.click(within(screen.getByTestId("key-card")).getByRole("button", { name: /Export/ }));
    await user.click(screen.getByRole("button", { name: /Reveal preview/ }));
    expect(await screen.findByText("rendered laravel_env")).toBeInTheDocument();
    await user.click(screen.getByRole("tab", { name: "JSON" }));
    expect(screen.queryByText("rendered laravel_env")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Reveal preview/ })).toBeInTheDocument();
  });
});
