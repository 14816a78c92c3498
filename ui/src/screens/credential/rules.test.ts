import { describe, expect, it } from "vitest";
import type { DeletionPlan, PolicyChangePreview, ProvisionState, RotationKey, TrailEvent } from "@/lib/types";
import {
  beforeDocument,
  canApplyPermissions,
  canContinueRotation,
  canDeleteUser,
  copiedToast,
  detailAlerts,
  detailsPayload,
  eventTarget,
  listedAnomalies,
  oldKeysRetired,
  pageActions,
  planLines,
  prettyDocument,
  resumedToast,
  retireActions,
} from "./rules";
import { credential, key } from "./testData";

const NOW = Date.parse("2026-06-01T12:00:00Z");
const inDays = (days: number) => new Date(NOW + days * 86_400_000 - 60_000).toISOString();

describe("detail alerts", () => {
  const cases: {
    name: string;
    c: Partial<Parameters<typeof credential>[0]>;
    account?: boolean;
    ids: string[];
    text?: string;
  }[] = [
    { name: "a healthy credential has none", c: {}, ids: [] },
    { name: "a removed account orphans the record", c: {}, account: false, ids: ["orphaned"] },
    {
      name: "a failed state with its error offers a retry",
      c: { provisionState: "failed", provisionError: "AccessDenied" },
      ids: ["provisionError", "incomplete"],
    },
    { name: "no retry without the account", c: { provisionState: "failed" }, account: false, ids: ["orphaned"] },
    { name: "a lost secret", c: { provisionState: "secret_lost" }, ids: ["secretLost"] },
    { name: "drift", c: { policyState: "drift" }, ids: ["drift"] },
    {
      name: "rotation due in 14 days",
      c: { rotationDueAt: inDays(14) },
      ids: ["rotation"],
      text: "Rotation is due in 14 days.",
    },
    {
      name: "rotation due 3 days ago",
      c: { rotationDueAt: inDays(-3) },
      ids: ["rotation"],
      text: "Rotation was due 3 days ago.",
    },
    { name: "15 days away is too early", c: { rotationDueAt: inDays(15) }, ids: [] },
    {
      name: "no reminder without an active key",
      c: { rotationDueAt: inDays(-3), keys: [key("k1", { awsStatus: "inactive" })] },
      ids: [],
    },
  ];
  it.each(cases)("$name", ({ c, account = true, ids, text }) => {
    const alerts = detailAlerts(credential(c), account, NOW);
    expect(alerts.map((a) => a.id)).toEqual(ids);
    if (text) expect(alerts.at(-1)!.text).toBe(text);
  });

  it("colours an overdue rotation destructive and a coming one as information", () => {
    expect(detailAlerts(credential({ rotationDueAt: inDays(-3) }), true, NOW)[0].variant).toBe("destructive");
    expect(detailAlerts(credential({ rotationDueAt: inDays(2) }), true, NOW)[0].variant).toBe("info");
  });

  it("titles the provisioning error with the state's label", () => {
    const [first] = detailAlerts(credential({ provisionState: "policy_created", provisionError: "x" }), true, NOW);
    expect(first.title).toBe("Provisioning: Policy created");
  });
});

describe("page actions", () => {
  const cases: [ProvisionState, boolean, { deleteUserShown: boolean; cleanupShown: boolean; rotate: boolean }][] = [
    ["complete", true, { deleteUserShown: true, cleanupShown: false, rotate: true }],
    ["complete", false, { deleteUserShown: true, cleanupShown: false, rotate: false }],
    ["failed", true, { deleteUserShown: false, cleanupShown: true, rotate: false }],
    ["deprovisioned", true, { deleteUserShown: false, cleanupShown: false, rotate: false }],
  ];
  it.each(cases)("%s with account %s", (state, account, expected) => {
    const a = pageActions(credential({ provisionState: state }), account);
    expect({ deleteUserShown: a.deleteUserShown, cleanupShown: a.cleanupShown, rotate: a.rotate }).toEqual(expected);
    expect(a.refresh).toBe(account);
    expect(a.deleteUser).toBe(a.deleteUserShown && account);
  });
});

describe("resume toast", () => {
  const held = key("k1");
  const outside = (id: string, extra = {}) => key(id, { secretAvailable: false, external: true, ...extra });
  const note = (k: ReturnType<typeof key>) =>
    `This IAM user also has access key ${k.accessKeyId} whose secret this app does not hold. If an interrupted creation left it, delete it.`;
  it.each([
    ["only the new key", [held], undefined],
    ["a key deleted since", [held, outside("k2", { awsStatus: "deleted" })], undefined],
    ["a key made elsewhere", [held, outside("k2")], note(outside("k2"))],
    ["an inactive key made elsewhere", [outside("k2", { awsStatus: "inactive" }), held], note(outside("k2"))],
  ] as const)("with %s, names each live key whose secret the app lacks", (_what, keys, description) => {
    expect(resumedToast(credential({ keys: [...keys] }))).toEqual({ title: "Provisioning completed", description });
  });

  // The page's "Retry" reloads whatever the program answers; only a complete credential completed.
  it.each([
    ["complete", { title: "Provisioning completed" }],
    ["failed", { title: "Failed", warning: true }],
    ["key_created", { title: "Key created", warning: true }],
    ["policy_attached", { title: "Policy attached", warning: true }],
    ["deprovisioned", { title: "Removed from AWS", warning: true }],
    ["secret_lost", { title: "Key secret lost", warning: true }],
  ] as const)("answered %s, says %j", (provisionState, toast) => {
    expect(resumedToast(credential({ provisionState, keys: [held, outside("k2")] }))).toEqual(
      provisionState === "complete" ? { ...toast, description: note(outside("k2")) } : toast,
    );
  });
});

describe("permission change gate", () => {
  const preview = (diff: { widened?: boolean; unchanged?: boolean }, drift = false): PolicyChangePreview => ({
    drift,
    remoteDocument: drift ? "remote" : null,
    before: "before",
    after: "after",
    diff: { widened: false, unchanged: false, wideningReasons: [], narrowingReasons: [], ...diff },
    capabilities: [],
    warnings: [],
  });
  const cases: [string, PolicyChangePreview | undefined, boolean, boolean, boolean][] = [
    ["no preview yet", undefined, true, true, false],
    ["a narrowing needs no box", preview({}), false, false, true],
    ["an unchanged policy has nothing to apply", preview({ unchanged: true }), true, true, false],
    ["a widening needs its box", preview({ widened: true }), false, false, false],
    ["a widening with its box", preview({ widened: true }), true, false, true],
    ["drift needs the overwrite box even unchanged", preview({ unchanged: true }, true), false, false, false],
    ["drift with the overwrite box", preview({ unchanged: true }, true), false, true, true],
    ["widening and drift need both", preview({ widened: true }, true), true, false, false],
  ];
  it.each(cases)("%s", (_name, p, widening, overwrite, expected) => {
    expect(canApplyPermissions(p, widening, overwrite)).toBe(expected);
  });

  it("shows the live document as Before when it drifted", () => {
    expect(beforeDocument(preview({}, true))).toEqual({ title: "Before (live in AWS)", text: "remote" });
    expect(beforeDocument(preview({}))).toEqual({ title: "Before", text: "before" });
  });
});

describe("rotation steps", () => {
  it.each([
    [0, true, false, true],
    [0, false, true, false],
    [2, true, false, false],
    [2, true, true, true],
    [3, false, false, true],
  ])("step %i, slot %s, updated %s -> %s", (step, slot, updated, expected) => {
    expect(canContinueRotation(step, slot, updated)).toBe(expected);
  });

  const row = (accessKeyId: string, status: RotationKey["status"], localKeyId: string | null = "k"): RotationKey => ({
    accessKeyId,
    status,
    createDate: null,
    secretAvailable: true,
    localKeyId,
  });
  it("offers retiring only old keys with a record, and only on the last step", () => {
    expect(retireActions(row("OLD", "active"), 4, "NEW")).toEqual({ deactivate: true, delete: true });
    expect(retireActions(row("OLD", "inactive"), 4, "NEW")).toEqual({ deactivate: false, delete: true });
    expect(retireActions(row("NEW", "active"), 4, "NEW")).toEqual({ deactivate: false, delete: false });
    expect(retireActions(row("OLD", "active", null), 4, "NEW")).toEqual({ deactivate: false, delete: false });
    expect(retireActions(row("OLD", "active"), 3, "NEW")).toEqual({ deactivate: false, delete: false });
  });
  it("reports the old keys retired once none of them is active", () => {
    expect(oldKeysRetired([row("NEW", "active"), row("OLD", "inactive")], "NEW")).toBe(true);
    expect(oldKeysRetired([row("NEW", "active"), row("OLD", "active")], "NEW")).toBe(false);
    expect(oldKeysRetired([row("NEW", "active")], "NEW")).toBe(false);
  });
});

describe("IAM user deletion", () => {
  const plan = (requiresAdvanced: boolean): DeletionPlan => ({
    dependencies: {
      accessKeys: ["A", "B"],
      attachedPolicies: [
        ["mine", "arn:aws:iam::1:policy/orvane/mine"],
        ["other", "arn:aws:iam::1:policy/other"],
      ],
      inlinePolicies: [],
      groups: ["g"],
      hasLoginProfile: false,
      mfaDevices: [],
      signingCertificates: [],
      sshPublicKeys: ["k"],
      serviceSpecificCredentials: [],
    },
    managedPolicyArn: "arn:aws:iam::1:policy/orvane/mine",
    managedPolicyAttachments: 1,
    requiresAdvanced,
    blockers: [],
  });
  it.each([
    ["no plan", undefined, "u", false, false],
    ["exact name", plan(false), "u", false, true],
    ["another letter case", plan(false), "U", false, false],
    ["advanced plan without the box", plan(true), "u", false, false],
    ["advanced plan with the box", plan(true), "u", true, true],
  ])("%s", (_n, p, typed, advanced, expected) => {
    expect(canDeleteUser(p, typed, "u", advanced)).toBe(expected);
  });
  it("counts other policies apart from the managed one and flags manual removals", () => {
    const lines = planLines(plan(false));
    expect(lines.managedPolicyName).toBe("mine");
    expect(lines.otherPolicies).toBe("1 other attached policy(ies)");
    expect(lines.accessKeys).toBe("2 access key(s) — will be permanently deleted");
    expect(lines.manualRemoval).toBe(true);
  });
});

describe("edit details payload", () => {
  const form = {
    name: " n ",
    purpose: "  ",
    application: "",
    owner: "o",
    environment: "staging" as const,
    description: "",
    rotationDate: "2026-03-31",
  };
  it("sends the fields as typed, empty ones as null, the date as midnight UTC", () => {
    expect(detailsPayload(form)).toEqual({
      metadata: {
        name: " n ",
        purpose: "  ",
        application: null,
        owner: "o",
        environment: "staging",
        description: null,
      },
      rotationDueAt: "2026-03-31T00:00:00.000Z",
    });
  });
  it("sends a cleared date as null", () => {
    expect(detailsPayload({ ...form, rotationDate: "" }).rotationDueAt).toBeNull();
  });
});

describe("small texts", () => {
  it("re-indents JSON and leaves anything else alone", () => {
    expect(prettyDocument('{"a":1}')).toBe('{\n  "a": 1\n}');
    expect(prettyDocument("not json {")).toBe("not json {");
  });
  it("names the clipboard delay, or none when it is 0", () => {
    expect(copiedToast(0)).toBe("Copied.");
    expect(copiedToast(undefined)).toBe("Copied. Clipboard clears in 30s.");
  });
  const event = (extra: Partial<TrailEvent>): TrailEvent => ({
    eventId: "e",
    time: "t",
    name: "GetObject",
    bucket: null,
    key: null,
    source: "s3.amazonaws.com",
    userAgent: null,
    region: "us-east-1",
    sourceIp: null,
    errorCode: null,
    errorMessage: null,
    readOnly: null,
    anomalies: [],
    ...extra,
  });
  it("names an event's target by bucket and key, bucket, or source", () => {
    expect(eventTarget(event({ bucket: "b", key: "k" }))).toBe("b/k");
    expect(eventTarget(event({ bucket: "b" }))).toBe("b");
    expect(eventTarget(event({}))).toBe("s3.amazonaws.com");
  });
  it("leaves a failed call to its error badge", () => {
    expect(listedAnomalies(event({ anomalies: ["Failed call: AccessDenied", "First-time IP 1.2.3.4"] }))).toEqual([
      "First-time IP 1.2.3.4",
    ]);
  });
});
