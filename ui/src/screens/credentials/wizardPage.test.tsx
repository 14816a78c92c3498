import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Route, Routes, useParams } from "react-router";
import { beforeEach, describe, expect, it } from "vitest";
import type {
  AccessKey,
  AwsAccount,
  CachedBucket,
  CredentialWire,
  PolicyTemplateInfo,
  S3ActionInfo,
} from "@/lib/types";
import type { FakeHost } from "@/test/fakeHost";
import { installFakeHost } from "@/test/fakeHost";
import { defaultSettings, workspace } from "@/test/fixtures";
import { renderScreen, type Entry } from "@/test/renderScreen";
import { GenerateCredentialsWizard } from "./GenerateCredentialsWizard";

const acct = (id: string, status: AwsAccount["status"], extra: Partial<AwsAccount> = {}): AwsAccount => ({
  id,
  workspaceId: "w1",
  displayName: `Account ${id}`,
  accountId: "123456789012",
  alias: null,
  authMethod: { type: "access_key", accessKeyId: "AKIAEXAMPLE", hasSessionToken: false },
  region: "us-east-1",
  status,
  statusMessage: null,
  callerArn: "arn:aws:iam::123456789012:user/admin",
  isRootIdentity: false,
  lastConnectedAt: null,
  notes: null,
  permissionChecks: [],
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  ...extra,
});

const templates: PolicyTemplateInfo[] = [
  { id: "read_only", label: "Read only", actions: ["s3:GetObject", "s3:ListBucket"] },
  { id: "custom", label: "Custom", actions: [] },
];
const catalogue: S3ActionInfo[] = [
  { action: "s3:ListBucket", level: "bucket", description: "List objects", prefixConditionable: true },
  { action: "s3:GetObject", level: "object", description: "Read objects", prefixConditionable: true },
  { action: "s3:PutObject", level: "object", description: "Write objects", prefixConditionable: true },
];
const key: AccessKey = {
  id: "key-row-1",
  credentialId: "cred-new",
  accessKeyId: "AKIAIOSFODNN7EXAMPLE",
  awsStatus: "active",
  secretAvailable: true,
  external: false,
  createdAt: "2026-03-01T10:00:00+00:00",
  lastUsedAt: null,
  lastUsedService: null,
  lastUsedRegion: null,
  lastVerifiedAt: null,
  deactivatedAt: null,
  deletedAt: null,
  note: null,
};
const created = {
  id: "cred-new",
  accountPk: "a2",
  metadata: { name: "web-uploader" },
  userName: "cvn-web-uploader-a1b2c3",
  userArn: "arn:aws:iam::123456789012:user/orvane/cvn-web-uploader-a1b2c3",
  policyName: "cvn-web-uploader-a1b2c3-policy",
  policyArn: "arn:aws:iam::123456789012:policy/orvane/cvn-web-uploader-a1b2c3-policy",
  createdAt: new Date().toISOString(),
  keys: [key],
} as unknown as CredentialWire;

let host: FakeHost;
const bucket = (name: string, region: string | null): CachedBucket => ({
  accountPk: "a2",
  name,
  region,
  creationDate: null,
  accessible: "accessible",
  versioning: null,
  tags: null,
  fetchedAt: "2026-01-01T00:00:00+00:00",
});

beforeEach(() => {
  host = installFakeHost()
    .on("settings_get", defaultSettings)
    .on("workspaces_list", [workspace("w1", "Acme")])
    .on("accounts_list", [acct("a1", "disconnected"), acct("a2", "connected")])
    .on("buckets_cached", [bucket("media", "eu-west-1"), bucket("logs", null)])
    .on("buckets_discover", [bucket("media", "eu-west-1"), bucket("logs", null), bucket("assets", "us-east-1")])
    .on("policy_templates", templates)
    .on("policy_actions", catalogue)
    .on("boundaries_list", [
      {
        policyName: "Boundary",
        arn: "arn:aws:iam::123456789012:policy/Boundary",
        defaultVersionId: "v1",
        attachmentCount: 0,
        tags: [],
        description: null,
      },
    ])
    .on("policy_preview", (args) => ({
      config: args.config,
      documentPretty: '{\n  "Version": "2012-10-17"\n}',
      document: '{"Version":"2012-10-17"}',
      hash: "0".repeat(64),
      capabilities: ["Read objects in media"],
      warnings: [],
      sizeChars: 412,
    }))
    .on("credentials_list", [])
    .on("credential_provision", created);
});

function Detail() {
  return <p>Detail page of {useParams().id}</p>;
}

function open(path: Entry = "/credentials/new") {
  const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
  renderScreen(
    <Routes>
      <Route path="/credentials/new" element={<GenerateCredentialsWizard />} />
      <Route path="/credentials/:id" element={<Detail />} />
    </Routes>,
    { path },
  );
  return user;
}

const continueButton = () => screen.getByRole("button", { name: "Continue" });
const createButton = () => screen.getByRole("button", { name: "Create IAM user & key" });

async function next(user: ReturnType<typeof userEvent.setup>) {
  await waitFor(() => expect(continueButton()).toBeEnabled());
  await user.click(continueButton());
}

/** From step 0 to the create step with a bucket, a valid name and the default actions. */
async function walkToCreate(user: ReturnType<typeof userEvent.setup>, { bucket = "media" } = {}) {
  await screen.findByTestId("account-summary");
  await next(user);
  if (bucket) {
    await user.click(await screen.findByRole("button", { name: /^media/, pressed: false }));
  }
  await next(user);
  await user.type(screen.getByLabelText("Credential name"), " web-uploader ");
  await next(user);
  await screen.findByRole("radio", { name: /Read only/ });
  await next(user);
  await next(user);
  await screen.findByText("412 / 6144 characters");
  await next(user);
  await screen.findByText("Ready to create");
}

describe("GenerateCredentialsWizard", () => {
  it("starts from the account and bucket the buckets screen handed over", async () => {
    host.on("accounts_list", [acct("a1", "connected"), acct("a2", "connected")]);
    const user = open({ pathname: "/credentials/new", state: { accountPk: "a2", bucket: "media" } });
    const summary = await screen.findByTestId("account-summary");
    expect(summary).toHaveTextContent("Account a2");
    expect(summary).toHaveTextContent("Acme · 123456789012 · us-east-1 · arn:aws:iam::123456789012:user/admin");
    await next(user);
    const box = await screen.findByTestId("bucket-box");
    expect(box).toHaveTextContent("media");
    expect(box).toHaveTextContent("Whole bucket (no prefix restriction)");
    expect(screen.getByRole("button", { name: /^media/ })).toHaveAttribute("aria-pressed", "true");
    await waitFor(() => expect(host.callsOf("buckets_cached").at(-1)?.args).toEqual({ accountPk: "a2" }));
  });

  it("uses the first connected account and keeps Continue shut for one that is not connected", async () => {
    const user = open();
    expect(await screen.findByTestId("account-summary")).toHaveTextContent("Account a2");
    await waitFor(() => expect(continueButton()).toBeEnabled());
    await user.click(screen.getByRole("combobox", { name: "AWS account" }));
    await user.click(await screen.findByRole("option", { name: "Account a1 (123456789012)" }));
    expect(await screen.findByText(/Connect this account first from the/)).toBeInTheDocument();
    expect(continueButton()).toBeDisabled();
  });

  it("warns about a denied CreateUser probe without blocking, and about the root user on the last step", async () => {
    host.on("accounts_list", [
      acct("a2", "connected", {
        isRootIdentity: true,
        permissionChecks: [{ action: "iam:CreateUser", decision: "denied" }],
      }),
    ]);
    const user = open();
    expect(await screen.findByText(/reported iam:CreateUser as denied/)).toBeInTheDocument();
    expect(screen.getByText("root")).toBeInTheDocument();
    await walkToCreate(user);
    expect(screen.getByText(/Creating resources with the root user is strongly discouraged./)).toBeInTheDocument();
  });

  it("gates the bucket, name and permission steps and explains the name", async () => {
    const user = open();
    await screen.findByTestId("account-summary");
    await next(user);
    expect(continueButton()).toBeDisabled();
    await user.type(screen.getByLabelText("Bucket name"), "  logs ");
    expect(screen.getByLabelText("Bucket name")).toHaveValue("logs");
    await user.click(screen.getByRole("button", { name: "Add bucket" }));
    await next(user);
    const name = screen.getByLabelText("Credential name");
    expect(name).toHaveFocus();
    await user.type(name, "x");
    expect(screen.getByText("Use at least 2 characters")).toBeInTheDocument();
    expect(continueButton()).toBeDisabled();
    await user.type(name, "y");
    // The rotation reminder follows the setting until one is picked.
    expect(screen.getByRole("combobox", { name: "Rotation reminder" })).toHaveTextContent("Every 90 days");
    await next(user);
    for (const action of ["s3:GetObject", "s3:ListBucket"]) {
      await user.click(await screen.findByRole("checkbox", { name: new RegExp(action) }));
    }
    expect(screen.getByRole("radio", { name: /Custom/ })).toHaveAttribute("aria-checked", "true");
    expect(continueButton()).toBeDisabled();
    await user.click(screen.getByRole("checkbox", { name: /s3:PutObject/ }));
    await next(user);
    await next(user);
    await screen.findByText("412 / 6144 characters");
    expect(host.callsOf("policy_preview")[0].args.config).toMatchObject({
      template: "custom",
      buckets: [{ name: "logs", prefixes: [] }],
      actions: ["s3:PutObject"],
    });
  });

  it("shows a policy that cannot be generated and keeps Continue shut", async () => {
    host.on("policy_preview", () => {
      throw { code: "validation", message: "Select at least one S3 action." };
    });
    const user = open();
    await screen.findByTestId("account-summary");
    await next(user);
    await user.click(await screen.findByRole("button", { name: /^media/ }));
    await next(user);
    await user.type(screen.getByLabelText("Credential name"), "web");
    await next(user);
    await next(user);
    await next(user);
    const alert = await screen.findByRole("alert", { name: "" });
    expect(alert).toHaveTextContent("Policy cannot be generated");
    expect(alert).toHaveTextContent("Select at least one S3 action.");
    expect(continueButton()).toBeDisabled();
  });

  it("sends the request and shows the new key with its fields", async () => {
    const user = open();
    await walkToCreate(user);
    expect(screen.getByText("cvn-web-uploader-…")).toBeInTheDocument();
    await user.click(createButton());
    expect(await screen.findByText("Credentials created")).toBeInTheDocument();
    expect(host.callsOf("credential_provision")).toHaveLength(1);
    expect(host.callsOf("credential_provision")[0].args).toEqual({
      request: {
        workspaceId: "w1",
        accountPk: "a2",
        metadata: {
          name: "web-uploader",
          purpose: null,
          application: null,
          owner: null,
          environment: "development",
          description: null,
        },
        policyConfig: {
          template: "read_only",
          buckets: [{ name: "media", prefixes: [] }],
          actions: ["s3:GetObject", "s3:ListBucket"],
          requireTls: true,
          sourceIps: [],
          denyGuardrails: false,
        },
        permissionBoundaryArn: null,
        rotationDays: 90,
      },
    });
    expect(await screen.findByText("Credentials created and stored in the vault")).toBeInTheDocument();
    // The ARNs whole, as one text (they may go on to a new line after a "/" or a ":").
    for (const arn of [created.userArn, created.policyArn])
      expect(screen.getByText((_, e) => e?.tagName === "DD" && e.textContent === arn)).toBeInTheDocument();
    expect(screen.getByTestId("access-key-id")).toHaveTextContent("AKIA••••••••••••MPLE");
    expect(screen.getByRole("button", { name: "Reveal secret" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Continue" })).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Back" })).not.toBeInTheDocument();
    await user.click(screen.getByRole("link", { name: "Open credential" }));
    expect(await screen.findByText("Detail page of cred-new")).toBeInTheDocument();
  });

  it("after a failure that left a record, leads to that record and never sends a second request", async () => {
    const left = { ...created, id: "cred-left", provisionState: "policy_created" };
    let listed: CredentialWire[] = [];
    host.on("credentials_list", () => listed);
    host.on("credential_provision", () => {
      listed = [left as CredentialWire];
      throw { code: "aws", message: "AWS error (Throttling): Creating access key: Rate exceeded" };
    });
    const user = open();
    await walkToCreate(user);
    await user.click(createButton());
    const alert = await screen.findByRole("link", { name: "Open credential" });
    expect(screen.getAllByText(/Creating access key: Rate exceeded/).length).toBeGreaterThan(0);
    await waitFor(() => expect(createButton()).toBeDisabled());
    await user.click(createButton());
    expect(host.callsOf("credential_provision")).toHaveLength(1);
    await user.click(alert);
    expect(await screen.findByText("Detail page of cred-left")).toBeInTheDocument();
  });

  it("after a failure that stored nothing, allows another try", async () => {
    let fail = true;
    host.on("credential_provision", () => {
      if (fail) throw { code: "ownership", message: "The connected identity belongs to account 1." };
      return created;
    });
    const user = open();
    await walkToCreate(user);
    await user.click(createButton());
    expect(
      await screen.findByText(
        "The connected identity belongs to account 1. — open the credential list to retry or clean up.",
      ),
    ).toBeInTheDocument();
    await waitFor(() => expect(host.callsOf("credentials_list").length).toBeGreaterThanOrEqual(2));
    expect(createButton()).toBeEnabled();
    fail = false;
    await user.click(createButton());
    expect(await screen.findByText("Credentials created")).toBeInTheDocument();
    expect(host.callsOf("credential_provision")).toHaveLength(2);
  });

  it("keeps what was entered when going back", async () => {
    const user = open();
    await walkToCreate(user);
    for (let i = 0; i < 4; i++) await user.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByLabelText("Credential name")).toHaveValue(" web-uploader ");
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(within(screen.getByTestId("bucket-box")).getByText("media")).toBeInTheDocument();
  });
});
