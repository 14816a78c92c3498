import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import type { SsoPollResult } from "@/lib/types";
import { account, unlockedHost, workspace } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost()
    .on("workspaces_list", [workspace("w1", "Acme"), workspace("w2", "Beta")])
    .on("sso_cancel", null);
});
afterEach(() => {
  vi.useRealTimers();
});

const flow = {
  flowId: "f1",
  verificationUri: "https://device.sso/",
  verificationUriComplete: "",
  userCode: "WXYZ-1234",
  intervalSecs: 1,
  expiresInSecs: 600,
};

const setup = async (fake = false) => {
  if (fake) vi.useFakeTimers({ shouldAdvanceTime: true });
  const user = userEvent.setup({
    delay: null,
    pointerEventsCheck: 0,
    ...(fake ? { advanceTimers: vi.advanceTimersByTime } : {}),
  });
  render(<App client={createQueryClient()} initialPath="/accounts" />);
  await screen.findByRole("heading", { name: "AWS Accounts" });
  const connect = screen.getAllByRole("button", { name: "Connect account" })[0];
  await waitFor(() => expect(connect).toBeEnabled());
  await user.click(connect);
  const dialog = await screen.findByRole("dialog", { name: "Connect an AWS account" });
  const w = within(dialog);
  const fill = async (label: string, text: string) => {
    const field = w.getByLabelText(label);
    await user.click(field);
    await user.paste(text);
  };
  return { user, dialog, w, fill };
};

const toSsoWaiting = async (fake = true) => {
  const s = await setup(fake);
  await s.user.click(s.w.getByRole("button", { name: "Continue" }));
  await s.fill("Display name", "Portal");
  await s.fill("Start URL", " https://acme.awsapps.com/start ");
  await s.user.click(s.w.getByRole("button", { name: "Sign in with browser" }));
  await s.w.findByText("WXYZ-1234");
  return s;
};

describe("ConnectWizard", () => {
  it("connects an access key with the details gate and the exact create input", async () => {
    host.on("account_create", ({ input }) => account("a9", input.workspaceId, null, input.displayName));
    const { user, w, fill } = await setup();
    await user.click(w.getByRole("radio", { name: "Access key ID + secret" }));
    expect(w.getByText("Long-lived keys increase blast radius.")).toBeInTheDocument();
    await user.click(w.getByRole("button", { name: "Continue" }));
    const next = w.getByRole("button", { name: "Continue" });
    expect(w.getByRole("combobox", { name: "Workspace" })).toHaveTextContent("Acme");
    await fill("Display name", " Prod ");
    await fill("Access key ID", "AKIAIOSFODNN7EXAMPLE");
    expect(next).toBeDisabled();
    await fill("Secret access key", " wJalrXUtnFEMI ");
    expect(next).toBeEnabled();
    await user.click(w.getByRole("combobox", { name: "Workspace" }));
    await user.click(await screen.findByRole("option", { name: "Beta" }));
    await user.click(w.getByRole("combobox", { name: "Default region" }));
    await user.click(await screen.findByRole("option", { name: "eu-central-1" }));
    await user.click(next);
    expect(w.getByText("Ready to connect")).toBeInTheDocument();
    await user.click(w.getByRole("button", { name: "Connect & verify" }));
    expect(await screen.findByText("AWS account connected")).toBeInTheDocument();
    expect(host.callsOf("account_create")[0].args).toEqual({
      input: {
        workspaceId: "w2",
        displayName: "Prod",
        authMethod: { type: "access_key", accessKeyId: "AKIAIOSFODNN7EXAMPLE", hasSessionToken: false },
        region: "eu-central-1",
        notes: null,
        secret: { secretAccessKey: "wJalrXUtnFEMI", sessionToken: null },
        connectOptions: { mfaTokenCode: null },
      },
    });
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
  });

  it("stays on the connect step with the program's message when the account cannot be created", async () => {
    host.on("account_create", () => {
      throw { code: "aws_access_denied", message: "AWS denied the request (InvalidClientTokenId): bad key" };
    });
    const { user, w, fill } = await setup();
    await user.click(w.getByRole("radio", { name: "Access key ID + secret" }));
    await user.click(w.getByRole("button", { name: "Continue" }));
    await fill("Display name", "Prod");
    await fill("Access key ID", "AKIAIOSFODNN7EXAMPLE");
    await fill("Secret access key", "s");
    await user.click(w.getByRole("button", { name: "Continue" }));
    await user.click(w.getByRole("button", { name: "Connect & verify" }));
    expect(await screen.findByText("AWS denied the request (InvalidClientTokenId): bad key")).toBeInTheDocument();
    expect(w.getByRole("button", { name: "Connect & verify" })).toBeEnabled();
  });

  it("picks a named profile, whose region becomes the default region", async () => {
    host.on("profiles_list", [
      { name: "dev", kind: "sso", region: "ap-south-1" },
      { name: "plain", kind: "access_key", region: null },
    ]);
    host.on("account_create", ({ input }) => account("a9", input.workspaceId, null, input.displayName));
    const { user, w, fill } = await setup();
    await user.click(w.getByRole("radio", { name: "Named profile" }));
    await user.click(w.getByRole("button", { name: "Continue" }));
    await fill("Display name", "Dev");
    expect(w.getByRole("button", { name: "Continue" })).toBeDisabled();
    await user.click(await w.findByRole("combobox", { name: "Profile" }));
    await user.click(await screen.findByRole("option", { name: /^dev/ }));
    await user.click(w.getByRole("button", { name: "Continue" }));
    await user.click(w.getByRole("button", { name: "Connect & verify" }));
    await waitFor(() => expect(host.callsOf("account_create")).toHaveLength(1));
    expect(host.callsOf("account_create")[0].args).toMatchObject({
      input: { authMethod: { type: "profile", profileName: "dev" }, region: "ap-south-1", secret: null },
    });
  });

  it("types a profile name when none is found, and gates an assumed role on its ARN", async () => {
    host.on("profiles_list", []);
    const { user, w, fill } = await setup();
    await user.click(w.getByRole("radio", { name: "AssumeRole" }));
    await user.click(w.getByRole("button", { name: "Continue" }));
    await fill("Display name", "Ops");
    const next = w.getByRole("button", { name: "Continue" });
    await waitFor(() =>
      expect(w.getByPlaceholderText("No profiles found in ~/.aws — type a name")).toBeInTheDocument(),
    );
    await user.click(w.getByPlaceholderText("No profiles found in ~/.aws — type a name"));
    await user.paste("base");
    await fill("Role ARN", "arn:aws:iam::12345:role/x");
    expect(next).toBeDisabled();
    await user.clear(w.getByLabelText("Role ARN"));
    await fill("Role ARN", "arn:aws:iam::123456789012:role/Admin");
    expect(next).toBeEnabled();
    expect(w.queryByLabelText("MFA code")).not.toBeInTheDocument();
    await fill("MFA device ARN (optional)", "arn:aws:iam::123456789012:mfa/me");
    expect(w.getByLabelText("MFA code")).toBeInTheDocument();
    // Switching the base to an access key asks for the key instead of the profile.
    await user.click(w.getByRole("radio", { name: "Access key" }));
    expect(next).toBeDisabled();
  });

  it("keeps the details step closed without any workspace", async () => {
    host.on("workspaces_list", []);
    render(<App client={createQueryClient()} initialPath="/accounts" />);
    await screen.findByText("Create a workspace before connecting an account.");
    for (const b of screen.getAllByRole("button", { name: "Connect account" })) expect(b).toBeDisabled();
  });

  it("signs in with the device flow, polls until approved and completes with the chosen role", async () => {
    const answers: SsoPollResult[] = ["pending", "authorized"];
    host.on("sso_start", flow).on("sso_poll", () => answers.shift()!);
    host.on("sso_accounts", [
      { accountId: "111122223333", accountName: "dev", email: null, roles: ["Admin", "ReadOnly"] },
      { accountId: "444455556666", accountName: null, email: null, roles: [] },
    ]);
    host.on("sso_complete", ({ input }) => account("a9", input.workspaceId, input.accountId, input.displayName));
    const { user, w } = await toSsoWaiting();
    expect(host.callsOf("sso_start")[0].args).toEqual({
      startUrl: "https://acme.awsapps.com/start",
      ssoRegion: "us-east-1",
    });
    expect(w.getByText("https://device.sso/")).toBeInTheDocument();
    expect(w.getByText("Checking every few seconds…")).toBeInTheDocument();
    expect(w.queryByRole("button", { name: "Back" })).not.toBeInTheDocument();
    expect(w.getByRole("button", { name: "Connect & verify" })).toBeDisabled();
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(await w.findByRole("combobox", { name: "AWS account" })).toHaveTextContent("dev (111122223333)");
    expect(w.getByRole("combobox", { name: "Permission set / role" })).toHaveTextContent("Admin");
    expect(host.callsOf("sso_poll")).toHaveLength(2);

    await user.click(w.getByRole("combobox", { name: "AWS account" }));
    await user.click(await screen.findByRole("option", { name: "444455556666 (444455556666)" }));
    expect(w.getByText("No permission set is assigned to this user for this account.")).toBeInTheDocument();
    expect(w.getByRole("button", { name: "Connect & verify" })).toBeDisabled();
    await user.click(w.getByRole("combobox", { name: "AWS account" }));
    await user.click(await screen.findByRole("option", { name: "dev (111122223333)" }));
    await user.click(w.getByRole("combobox", { name: "Permission set / role" }));
    await user.click(await screen.findByRole("option", { name: "ReadOnly" }));
    await user.click(w.getByRole("button", { name: "Connect & verify" }));
    expect(await screen.findByText("AWS account connected")).toBeInTheDocument();
    expect(host.callsOf("sso_complete")[0].args).toEqual({
      input: {
        flowId: "f1",
        existingAccountId: null,
        workspaceId: "w1",
        displayName: "Portal",
        accountId: "111122223333",
        roleName: "ReadOnly",
        region: "us-east-1",
      },
    });
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(host.callsOf("sso_cancel")).toHaveLength(0);
    expect(host.callsOf("sso_poll")).toHaveLength(2);
  });

  it("drops an expired flow with a message and lets the user go back", async () => {
    host.on("sso_start", flow).on("sso_poll", "expired");
    const { w } = await toSsoWaiting();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(await screen.findByText("The sign-in request expired. Start again.")).toBeInTheDocument();
    expect(w.queryByText("WXYZ-1234")).not.toBeInTheDocument();
    expect(w.getByText("Waiting for approval in your browser")).toBeInTheDocument();
    expect(w.getByRole("button", { name: "Back" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(host.callsOf("sso_poll")).toHaveLength(1);
  });

  it("checks again when no account is assigned, and signs in again from the start", async () => {
    host.on("sso_start", flow).on("sso_poll", "authorized").on("sso_accounts", []);
    const { user, w } = await toSsoWaiting();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(await w.findByText("Signed in, but this user has no AWS account access yet.")).toBeInTheDocument();
    await user.click(w.getByRole("button", { name: "Check again" }));
    expect(await screen.findByText("Still no account assignments for this user.")).toBeInTheDocument();
    expect(host.callsOf("sso_accounts")).toHaveLength(2);
    await user.click(w.getByRole("button", { name: "Sign in again" }));
    expect(host.callsOf("sso_cancel").map((c) => c.args)).toEqual([{ flowId: "f1" }]);
    expect(w.getByRole("button", { name: "Sign in with browser" })).toBeInTheDocument();
  });

  it("cancels a held flow and stops polling when the wizard closes", async () => {
    host.on("sso_start", flow).on("sso_poll", "pending");
    const { user, w } = await toSsoWaiting();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(host.callsOf("sso_poll")).toHaveLength(1);
    await user.click(w.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(host.callsOf("sso_cancel").map((c) => c.args)).toEqual([{ flowId: "f1" }]);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(host.callsOf("sso_poll")).toHaveLength(1);
  });

  it("stays on the details step when the sign-in cannot start", async () => {
    host.on("sso_start", () => {
      throw { code: "validation", message: "The start URL must be an https address." };
    });
    const { user, w, fill } = await setup();
    await user.click(w.getByRole("button", { name: "Continue" }));
    await fill("Display name", "Portal");
    await fill("Start URL", "https://acme.awsapps.com/start");
    await user.click(w.getByRole("button", { name: "Sign in with browser" }));
    expect(await screen.findByText("The start URL must be an https address.")).toBeInTheDocument();
    expect(w.getByRole("button", { name: "Sign in with browser" })).toBeEnabled();
    expect(w.getByRole("button", { name: "Back" })).toBeInTheDocument();
  });
});
