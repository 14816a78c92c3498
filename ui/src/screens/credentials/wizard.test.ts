import { describe, expect, it } from "vitest";
import type { AwsAccount, CredentialWire } from "@/lib/types";
import { defaultSettings } from "@/test/fixtures";
import { addBucket, defaultPolicyConfig } from "./policyConfig";
import {
  buildProvisionRequest,
  canContinue,
  effectiveAccountId,
  effectiveRotationDays,
  emptyDetails,
  findLeftRecord,
  previewWanted,
  readEntry,
  Step,
  WIZARD_STEPS,
  type StepState,
} from "./wizard";

const acct = (id: string, status: AwsAccount["status"]) => ({ id, workspaceId: "w-" + id, status }) as AwsAccount;

describe("effective account and rotation", () => {
  const cases: { name: string; chosen: string; accounts: AwsAccount[] | undefined; expected: string }[] = [
    { name: "the chosen one", chosen: "a1", accounts: [acct("a2", "connected")], expected: "a1" },
    {
      name: "the first connected one",
      chosen: "",
      accounts: [acct("a1", "expired"), acct("a2", "connected"), acct("a3", "connected")],
      expected: "a2",
    },
    { name: "the first one when none is connected", chosen: "", accounts: [acct("a1", "error")], expected: "a1" },
    { name: "none without accounts", chosen: "", accounts: [], expected: "" },
    { name: "none while loading", chosen: "", accounts: undefined, expected: "" },
  ];
  it.each(cases)("account: $name", ({ chosen, accounts, expected }) => {
    expect(effectiveAccountId(chosen, accounts)).toBe(expected);
  });

  it.each([
    { chosen: null, settings: { ...defaultSettings, defaultRotationDays: 180 }, expected: 180 },
    { chosen: 0, settings: { ...defaultSettings, defaultRotationDays: 180 }, expected: 0 },
    { chosen: 30, settings: undefined, expected: 30 },
    { chosen: null, settings: undefined, expected: 0 },
  ])(
    "rotation $chosen with setting $settings.defaultRotationDays gives $expected",
    ({ chosen, settings, expected }) => {
      expect(effectiveRotationDays(chosen, settings)).toBe(expected);
    },
  );
});

describe("step names", () => {
  it("name each step by its place among the labels", () => {
    expect(Object.keys(Step)).toEqual(WIZARD_STEPS);
    expect(Object.values(Step)).toEqual(WIZARD_STEPS.map((_, i) => i));
  });
});

describe("step gates", () => {
  const ready: StepState = {
    account: acct("a1", "connected"),
    config: addBucket(defaultPolicyConfig(), "media"),
    details: { ...emptyDetails, name: "web-uploader" },
    previewReady: true,
  };
  const cases: { step: number; change: Partial<StepState>; open: boolean; name: string }[] = [
    { step: 0, change: {}, open: true, name: "connected account" },
    { step: 0, change: { account: acct("a1", "disconnected") }, open: false, name: "account not connected" },
    { step: 0, change: { account: undefined }, open: false, name: "no account" },
    { step: 1, change: {}, open: true, name: "one bucket" },
    { step: 1, change: { config: defaultPolicyConfig() }, open: false, name: "no bucket" },
    { step: 2, change: {}, open: true, name: "valid details" },
    { step: 2, change: { details: { ...emptyDetails, name: "x" } }, open: false, name: "one-character name" },
    { step: 2, change: { details: { ...emptyDetails, name: "my app" } }, open: false, name: "name with a space" },
    {
      step: 2,
      change: { details: { ...emptyDetails, name: "ok-name", purpose: "p".repeat(201) } },
      open: false,
      name: "purpose over 200",
    },
    { step: 3, change: {}, open: true, name: "actions chosen" },
    { step: 3, change: { config: { ...ready.config, actions: [] } }, open: false, name: "no action" },
    { step: 4, change: { account: undefined, previewReady: false }, open: true, name: "restrictions always" },
    { step: 5, change: {}, open: true, name: "preview succeeded" },
    { step: 5, change: { previewReady: false }, open: false, name: "preview missing or failed" },
    { step: 6, change: {}, open: false, name: "the last step has no Continue" },
  ];
  it.each(cases)("step $step, $name: $open", ({ step, change, open }) => {
    expect(canContinue(step, { ...ready, ...change })).toBe(open);
  });

  it("asks for the preview only from step 5, with a bucket and an action", () => {
    const config = addBucket(defaultPolicyConfig(), "media");
    expect(previewWanted(4, config)).toBe(false);
    expect(previewWanted(5, config)).toBe(true);
    expect(previewWanted(5, { ...config, actions: [] })).toBe(false);
    expect(previewWanted(6, defaultPolicyConfig())).toBe(false);
  });
});

describe("the provisioning request", () => {
  const config = addBucket(defaultPolicyConfig(), "media");
  const account = { id: "acct-1", workspaceId: "ws-1" };

  it("has the six members in the program's order, texts trimmed and empty ones null", () => {
    const request = buildProvisionRequest({
      account,
      details: {
        name: "  web-uploader ",
        purpose: " Avatars ",
        application: "   ",
        owner: "",
        environment: "production",
        description: " ",
      },
      config,
      boundaryArn: "  ",
      rotationDays: 90,
    });
    expect(Object.keys(request)).toEqual([
      "workspaceId",
      "accountPk",
      "metadata",
      "policyConfig",
      "permissionBoundaryArn",
      "rotationDays",
    ]);
    expect(Object.keys(request.metadata)).toEqual([
      "name",
      "purpose",
      "application",
      "owner",
      "environment",
      "description",
    ]);
    expect(request).toEqual({
      workspaceId: "ws-1",
      accountPk: "acct-1",
      metadata: {
        name: "web-uploader",
        purpose: "Avatars",
        application: null,
        owner: null,
        environment: "production",
        description: null,
      },
      policyConfig: config,
      permissionBoundaryArn: null,
      rotationDays: 90,
    });
  });

  it("sends a boundary trimmed and a zero rotation as 0", () => {
    const request = buildProvisionRequest({
      account,
      details: { ...emptyDetails, name: "n1" },
      config,
      boundaryArn: " arn:aws:iam::123456789012:policy/Boundary ",
      rotationDays: 0,
    });
    expect(request.permissionBoundaryArn).toBe("arn:aws:iam::123456789012:policy/Boundary");
    expect(request.rotationDays).toBe(0);
  });
});

describe("opening link and left records", () => {
  it("reads the buckets screen's state and ignores anything else", () => {
    expect(readEntry({ accountPk: "a1", bucket: "media" })).toEqual({ accountPk: "a1", bucket: "media" });
    expect(readEntry({ accountPk: 5, bucket: "" })).toEqual({ accountPk: undefined, bucket: undefined });
    expect(readEntry(null)).toEqual({});
    expect(readEntry("a1")).toEqual({});
  });

  const request = buildProvisionRequest({
    account: { id: "acct-1", workspaceId: "ws-1" },
    details: { ...emptyDetails, name: "web" },
    config: addBucket(defaultPolicyConfig(), "media"),
    boundaryArn: "",
    rotationDays: 0,
  });
  const cred = (id: string, name: string, accountPk: string, createdAt: string) =>
    ({ id, accountPk, createdAt, metadata: { name } }) as CredentialWire;
  const sentAt = Date.parse("2026-03-01T10:00:00Z");
  const after = [
    cred("old", "web", "acct-1", "2026-02-01T00:00:00+00:00"),
    cred("other-name", "api", "acct-1", "2026-03-01T10:00:01+00:00"),
    cred("other-account", "web", "acct-2", "2026-03-01T10:00:01+00:00"),
    cred("new", "web", "acct-1", "2026-03-01T10:00:00+00:00"),
  ];

  it("is the record of this account and name that was not listed before", () => {
    expect(findLeftRecord(after, request, new Set(["old", "other-name", "other-account"]), sentAt)?.id).toBe("new");
    expect(findLeftRecord(after, request, new Set(after.map((c) => c.id)), sentAt)).toBeUndefined();
  });

  it("without the earlier list, is the one created since the request was sent", () => {
    expect(findLeftRecord(after, request, null, sentAt)?.id).toBe("new");
    expect(findLeftRecord(after.slice(0, 3), request, null, sentAt)).toBeUndefined();
  });
});
