import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "@/App";
import { createQueryClient, queryKeys } from "@/lib/query";
import type { AuthMethod, AwsAccount, SsoPollResult } from "@/lib/types";
import { account, unlockedHost, workspace } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost().on("workspaces_list", [workspace("w1", "Acme", { color: "#3b82f6" })]);
});
afterEach(() => {
  vi.useRealTimers();
});

const SSO: AuthMethod = {
  type: "sso",
  startUrl: "https://acme.awsapps.com/start",
  ssoRegion: "eu-west-1",
  accountId: "111122223333",
  roleName: "Admin",
};

const record = (id: string, displayName: string, extra: Partial<AwsAccount> = {}): AwsAccount =>
  account(id, "w1", "111122223333", displayName, {
    authMethod: { type: "access_key", accessKeyId: "AKIAEXAMPLEKEY12", hasSessionToken: false },
    region: "eu-west-1",
    ...extra,
  });

const flow = {
  flowId: "f1",
  verificationUri: "https://device.sso/",
  verificationUriComplete: "https://device.sso/?user_code=ABCD-EFGH",
  userCode: "ABCD-EFGH",
  intervalSecs: 1,
  expiresInSecs: 600,
};

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const open = async (client = createQueryClient()) => {
  render(<App client={client} initialPath="/accounts" />);
  await screen.findByRole("heading", { name: "AWS Accounts" });
  return client;
};

const userFor = (fake = false) =>
  userEvent.setup({ delay: null, pointerEventsCheck: 0, ...(fake ? { advanceTimers: vi.advanceTimersByTime } : {}) });

const cardOf = async (name: string) =>
  (await screen.findAllByTestId("account-card")).find((c) => within(c).queryByText(name)) as HTMLElement;

describe("AccountsPage", () => {
  it("hints once per visit that a workspace is missing, and keeps Connect account disabled", async () => {
    host.on("workspaces_list", []);
    const client = await open();
    expect(await screen.findByText("Create a workspace before connecting an account.")).toBeInTheDocument();
    await waitFor(() => {
      const buttons = screen.getAllByRole("button", { name: "Connect account" });
      expect(buttons).toHaveLength(2);
      for (const b of buttons) expect(b).toBeDisabled();
    });
    const reads = host.callsOf("workspaces_list").length;
    await act(() => client.invalidateQueries({ queryKey: queryKeys.workspaces }));
    await waitFor(() => expect(host.callsOf("workspaces_list").length).toBeGreaterThan(reads));
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.getAllByText("Create a workspace before connecting an account.")).toHaveLength(1);
  });

  it("shows an account's state, method, root badge, workspace and status message", async () => {
    host.on("accounts_list", [
      record("a1", "Prod", {
        accountId: null,
        alias: "acme-prod",
        isRootIdentity: true,
        status: "error",
        statusMessage: "AWS error (Timeout): Verifying identity with STS: the request timed out",
        callerArn: "arn:aws:iam::111122223333:root",
        authMethod: {
          type: "assume_role",
          base: { type: "profile", profileName: "dev" },
          roleArn: "arn:aws:iam::111122223333:role/ops/Deploy",
          externalId: null,
          sessionName: null,
          mfaSerial: null,
        },
      }),
    ]);
    await open();
    const card = await cardOf("Prod");
    for (const text of [
      "Error",
      "root user",
      "Acme",
      "account ID unknown",
      "alias: acme-prod",
      "AssumeRole · Deploy",
      "eu-west-1",
      "never connected",
      "arn:aws:iam::111122223333:root",
    ]) {
      expect(within(card).getByText(text)).toBeInTheDocument();
    }
    expect(within(card).getByRole("alert")).toHaveTextContent("the request timed out");
    expect(within(card).getByRole("button", { name: "Connect" })).toBeEnabled();
  });

  it("keeps each connection's busy mark on its own account", async () => {
    const pending = new Map<string, ReturnType<typeof deferred<AwsAccount>>>();
    host.on("accounts_list", [record("a1", "Alpha"), record("a2", "Beta")]);
    host.on("account_connect", ({ id }) => {
      const d = deferred<AwsAccount>();
      pending.set(id, d);
      return d.promise;
    });
    const user = userFor();
    await open();
    const alpha = within(await cardOf("Alpha")).getByRole("button", { name: "Re-verify" });
    const beta = within(await cardOf("Beta")).getByRole("button", { name: "Re-verify" });
    await user.click(alpha);
    await user.click(beta);
    expect(alpha).toBeDisabled();
    expect(beta).toBeDisabled();
    // The first connection to finish clears only its own mark.
    await act(async () => pending.get("a1")!.resolve(record("a1", "Alpha", { status: "connected" })));
    await waitFor(() => expect(alpha).toBeEnabled());
    expect(beta).toBeDisabled();
    await act(async () => pending.get("a2")!.reject({ code: "aws", message: "AWS error (Throttling): slow down" }));
    await waitFor(() => expect(beta).toBeEnabled());
    expect(await screen.findByText("Connected to Alpha")).toBeInTheDocument();
    expect(await screen.findByText("AWS error (Throttling): slow down")).toBeInTheDocument();
    expect(host.callsOf("account_connect").map((c) => c.args)).toEqual([
      { id: "a1", options: null },
      { id: "a2", options: null },
    ]);
  });

  it("asks for an MFA code of six characters before connecting an assumed role with a device", async () => {
    host.on("accounts_list", [
      record("a1", "Ops", {
        status: "disconnected",
        authMethod: {
          type: "assume_role",
          base: { type: "profile", profileName: "dev" },
          roleArn: "arn:aws:iam::111122223333:role/Ops",
          externalId: null,
          sessionName: null,
          mfaSerial: "arn:aws:iam::111122223333:mfa/me",
        },
      }),
    ]);
    host.on("account_connect", ({ id }) => record(id, "Ops", { status: "connected" }));
    const user = userFor();
    await open();
    await user.click(within(await cardOf("Ops")).getByRole("button", { name: "Connect" }));
    const dialog = await screen.findByRole("dialog", { name: "MFA code required" });
    const code = within(dialog).getByPlaceholderText("123456");
    await user.type(code, "12345");
    expect(within(dialog).getByRole("button", { name: "Connect" })).toBeDisabled();
    await user.type(code, "6");
    await user.click(within(dialog).getByRole("button", { name: "Connect" }));
    expect(await screen.findByText("Connected")).toBeInTheDocument();
    expect(host.callsOf("account_connect")[0].args).toEqual({ id: "a1", options: { mfaTokenCode: "123456" } });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("opens the sign-in again when an sso connect has expired; closing it cancels the flow and stops polling", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    host.on("accounts_list", [record("a1", "Portal", { authMethod: SSO, status: "expired" })]);
    host.on("account_connect", () => {
      throw { code: "aws", message: "The IAM Identity Center session has expired. Sign in again." };
    });
    host.on("sso_start", flow).on("sso_poll", "pending").on("sso_cancel", null);
    const user = userFor(true);
    await open();
    await user.click(within(await cardOf("Portal")).getByRole("button", { name: "Connect" }));
    const dialog = await screen.findByRole("dialog", { name: "Sign in with IAM Identity Center" });
    expect(await within(dialog).findByText("ABCD-EFGH")).toBeInTheDocument();
    expect(within(dialog).getByText(flow.verificationUriComplete)).toBeInTheDocument();
    expect(host.callsOf("sso_start")[0].args).toEqual({ startUrl: SSO.startUrl, ssoRegion: SSO.ssoRegion });
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(host.callsOf("sso_poll")).toHaveLength(1);

    await user.click(within(dialog).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(host.callsOf("sso_cancel").map((c) => c.args)).toEqual([{ flowId: "f1" }]);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(host.callsOf("sso_poll")).toHaveLength(1);
  });

  it("signs in again until authorized and stores the sign-in on the same record", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    host.on("accounts_list", [record("a1", "Portal", { authMethod: SSO, workspaceId: "w1", region: "us-west-2" })]);
    const answers: SsoPollResult[] = ["pending", "slow_down", "authorized"];
    host
      .on("sso_start", { ...flow, intervalSecs: 3 })
      .on("sso_poll", () => answers.shift()!)
      .on("sso_complete", record("a1", "Portal", { authMethod: SSO, status: "connected" }));
    host.on("sso_cancel", null);
    const user = userFor(true);
    await open();
    await user.click(within(await cardOf("Portal")).getByRole("button", { name: "Account actions" }));
    await user.click(await screen.findByRole("menuitem", { name: "Sign in again (SSO)" }));
    await screen.findByText("ABCD-EFGH");
    await act(() => vi.advanceTimersByTimeAsync(3000 + 3000 + 8000));
    expect(await screen.findByText("Signed in again")).toBeInTheDocument();
    expect(host.callsOf("sso_poll")).toHaveLength(3);
    expect(host.callsOf("sso_complete")[0].args).toEqual({
      input: {
        flowId: "f1",
        workspaceId: "w1",
        displayName: "Portal",
        accountId: "111122223333",
        roleName: "Admin",
        region: "us-west-2",
        existingAccountId: "a1",
      },
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(host.callsOf("sso_cancel")).toHaveLength(0);
  });

  it("shows an expired sign-in again as an alert and polls no more", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    host.on("accounts_list", [record("a1", "Portal", { authMethod: SSO })]);
    host.on("sso_start", flow).on("sso_poll", "expired").on("sso_cancel", null);
    const user = userFor(true);
    await open();
    await user.click(within(await cardOf("Portal")).getByRole("button", { name: "Account actions" }));
    await user.click(await screen.findByRole("menuitem", { name: "Sign in again (SSO)" }));
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(await screen.findByText("The sign-in request expired.")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(host.callsOf("sso_poll")).toHaveLength(1);
  });

  it("rolls the probe up per feature in the permission panel", async () => {
    host.on("accounts_list", [
      record("a1", "Prod", {
        permissionChecks: [
          { action: "s3:ListAllMyBuckets", decision: "allowed" },
          { action: "s3:GetBucketLocation", decision: "allowed" },
          { action: "cloudtrail:LookupEvents", decision: "denied" },
        ],
      }),
      record("a2", "Fresh"),
    ]);
    host.on("permission_requirements", [
      { feature: "Discover S3 buckets", actions: ["s3:ListAllMyBuckets", "s3:GetBucketLocation"] },
      { feature: "CloudTrail activity", actions: ["cloudtrail:LookupEvents"] },
      { feature: "Permission boundaries", actions: ["iam:ListPolicies"] },
    ]);
    const user = userFor();
    await open();
    await user.click(within(await cardOf("Prod")).getByRole("button", { name: "Account actions" }));
    await user.click(await screen.findByRole("menuitem", { name: "Permission checks" }));
    const features = await screen.findAllByTestId("permission-feature");
    const verdictOf = (box: HTMLElement) => box.querySelector("div > svg")?.getAttribute("aria-label");
    expect(features.map((f) => [f.firstChild?.textContent, verdictOf(f)])).toEqual([
      ["Discover S3 buckets", "allowed"],
      ["CloudTrail activity", "denied"],
      ["Permission boundaries", "unknown"],
    ]);
    // Opening another account's panel closes this one.
    await user.click(within(await cardOf("Fresh")).getByRole("button", { name: "Account actions" }));
    await user.click(await screen.findByRole("menuitem", { name: "Permission checks" }));
    expect(await screen.findByText("No permission probe has run for this identity yet.")).toBeInTheDocument();
    expect(screen.getAllByTestId("permission-panel")).toHaveLength(1);
  });

  it("edits, disconnects and removes an account", async () => {
    host.on("workspaces_list", [workspace("w1", "Acme"), workspace("w2", "Beta")]);
    host.on("accounts_list", [record("a1", "Prod", { notes: null, region: "eu-west-1" })]);
    host
      .on("account_update", ({ id, input }) => record(id, input.displayName, { ...input }))
      .on("account_disconnect", ({ id }) => record(id, "Prod", { status: "disconnected" }))
      .on("account_remove", null);
    const user = userFor();
    await open();
    const menu = async (item: string) => {
      await user.click(within(await cardOf("Prod")).getByRole("button", { name: "Account actions" }));
      await user.click(await screen.findByRole("menuitem", { name: item }));
    };

    await menu("Edit");
    const dialog = await screen.findByRole("dialog", { name: "Edit account" });
    await user.type(within(dialog).getByLabelText("Display name"), " 2");
    await user.click(within(dialog).getByRole("combobox", { name: "Workspace" }));
    await user.click(await screen.findByRole("option", { name: "Beta" }));
    await user.click(within(dialog).getByRole("button", { name: "Other" }));
    await user.clear(within(dialog).getByPlaceholderText("eu-west-1"));
    await user.type(within(dialog).getByPlaceholderText("eu-west-1"), "il-central-1");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Account updated")).toBeInTheDocument();
    expect(host.callsOf("account_update")[0].args).toEqual({
      id: "a1",
      input: { displayName: "Prod 2", region: "il-central-1", notes: "", workspaceId: "w2" },
    });

    await menu("Disconnect");
    await waitFor(() => expect(host.callsOf("account_disconnect")[0]?.args).toEqual({ id: "a1" }));

    await menu("Remove from app");
    const confirm = await screen.findByRole("alertdialog");
    expect(within(confirm).getByText('Remove "Prod" from the app?')).toBeInTheDocument();
    await user.click(within(confirm).getByRole("button", { name: "Remove" }));
    expect(await screen.findByText("Account removed from this app")).toBeInTheDocument();
    expect(host.callsOf("account_remove")[0].args).toEqual({ id: "a1" });
  });
});
