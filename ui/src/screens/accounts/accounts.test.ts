import { describe, expect, it } from "vitest";
import type { AuthMethod, AwsAccount, PermissionCheck, PermissionDecision } from "@/lib/types";
import { callsForSignIn, featureVerdict, methodSummary, needsMfaCode, rollUp } from "./accounts";

const checks = (entries: Record<string, PermissionDecision>): PermissionCheck[] =>
  Object.entries(entries).map(([action, decision]) => ({ action, decision }));

describe("permission roll-up", () => {
  const cases: [string, string[], Record<string, PermissionDecision>, PermissionDecision][] = [
    ["every action allowed", ["a", "b"], { a: "allowed", b: "allowed" }, "allowed"],
    ["one denied among allowed", ["a", "b"], { a: "allowed", b: "denied" }, "denied"],
    ["denied wins over unknown", ["a", "b", "c"], { a: "unknown", b: "denied", c: "allowed" }, "denied"],
    ["unknown among allowed", ["a", "b"], { a: "allowed", b: "unknown" }, "unknown"],
    ["an action the probe never saw counts as unknown", ["a", "b"], { a: "allowed" }, "unknown"],
    ["checks of other actions do not count", ["a"], { b: "denied", a: "allowed" }, "allowed"],
    ["no checks at all", ["a"], {}, "unknown"],
  ];
  it.each(cases)("%s", (_name, actions, given, expected) => {
    expect(featureVerdict(actions, checks(given))).toBe(expected);
  });

  it("keeps the order of the requirements and gives each action its own verdict", () => {
    const result = rollUp(
      [
        { feature: "Discover S3 buckets", actions: ["s3:ListAllMyBuckets", "s3:GetBucketLocation"] },
        { feature: "CloudTrail activity", actions: ["cloudtrail:LookupEvents"] },
      ],
      checks({ "s3:ListAllMyBuckets": "allowed", "cloudtrail:LookupEvents": "denied" }),
    );
    expect(result).toEqual([
      {
        feature: "Discover S3 buckets",
        verdict: "unknown",
        actions: [
          { action: "s3:ListAllMyBuckets", verdict: "allowed" },
          { action: "s3:GetBucketLocation", verdict: "unknown" },
        ],
      },
      {
        feature: "CloudTrail activity",
        verdict: "denied",
        actions: [{ action: "cloudtrail:LookupEvents", verdict: "denied" }],
      },
    ]);
  });
});

describe("account card rules", () => {
  const sso: AuthMethod = {
    type: "sso",
    startUrl: "https://x",
    ssoRegion: "us-east-1",
    accountId: "1",
    roleName: "Admin",
  };
  const role = (mfaSerial: string | null): AuthMethod => ({
    type: "assume_role",
    base: { type: "profile", profileName: "dev" },
    roleArn: "arn:aws:iam::123456789012:role/team/Deploy",
    externalId: null,
    sessionName: null,
    mfaSerial,
  });

  it.each([
    [sso, "Identity Center · Admin"],
    [{ type: "profile", profileName: "dev" } as AuthMethod, "Profile · dev"],
    [{ type: "access_key", accessKeyId: "AKIAEXAMPLE", hasSessionToken: false } as AuthMethod, "Access key · AKIA…"],
    [role(null), "AssumeRole · Deploy"],
  ])("summarises %o as %s", (method, expected) => {
    expect(methodSummary(method)).toBe(expected);
  });

  const account = (authMethod: AuthMethod) => ({ authMethod }) as AwsAccount;

  it("asks for an MFA code only for an assumed role with a device", () => {
    expect(needsMfaCode(account(role("arn:aws:iam::123456789012:mfa/me")))).toBe(true);
    expect(needsMfaCode(account(role(null)))).toBe(false);
    expect(needsMfaCode(account(sso))).toBe(false);
  });

  it.each([
    ["The IAM Identity Center sign-in has expired. Sign in again.", true],
    ["Token EXPIRED", true],
    ["Please SIGN IN again", true],
    ["AWS denied the request (AccessDenied): no", false],
  ])("an sso failure %j calls for a new sign-in: %s", (message, expected) => {
    expect(callsForSignIn(account(sso), message)).toBe(expected);
    expect(callsForSignIn(account(role(null)), message)).toBe(false);
  });
});
