import { describe, expect, it } from "vitest";
import { workspace } from "@/test/fixtures";
import { createAccountInput, detailsReady, effectiveWorkspace, initialForm, type WizardForm } from "./wizard";

const base: WizardForm = { ...initialForm, displayName: "Acme" };
const KEY = "AKIAIOSFODNN7EXAMPLE";
const ROLE = "arn:aws:iam::123456789012:role/Admin";

describe("details step gate", () => {
  const cases: [string, Partial<WizardForm>, boolean, string?][] = [
    // Common to every method.
    ["no workspace", { method: "profile", profileName: "dev" }, false, ""],
    ["blank display name", { method: "profile", profileName: "dev", displayName: "   " }, false],
    ["region with capitals", { method: "profile", profileName: "dev", region: "EU-west-1" }, false],
    ["empty region", { method: "profile", profileName: "dev", region: "" }, false],
    // IAM Identity Center.
    ["sso with an https start URL", { startUrl: " https://acme.awsapps.com/start " }, true],
    ["sso with an http start URL", { startUrl: "http://acme.awsapps.com/start" }, false],
    ["sso without a start URL", {}, false],
    [
      "sso with a bad Identity Center region",
      { startUrl: "https://acme.awsapps.com/start", ssoRegion: "eu west" },
      false,
    ],
    // Named profile.
    ["profile named", { method: "profile", profileName: "dev" }, true],
    ["profile unnamed", { method: "profile", profileName: "  " }, false],
    // Access key.
    ["access key complete", { method: "access_key", accessKeyId: KEY, secretAccessKey: "s" }, true],
    ["access key without secret", { method: "access_key", accessKeyId: KEY, secretAccessKey: " " }, false],
    ["access key id too short", { method: "access_key", accessKeyId: "AKIA123", secretAccessKey: "s" }, false],
    ["access key id lower-case", { method: "access_key", accessKeyId: KEY.toLowerCase(), secretAccessKey: "s" }, false],
    // Assumed role.
    ["role on a profile", { method: "assume_role", roleArn: ROLE, profileName: "dev" }, true],
    ["role on a profile without its name", { method: "assume_role", roleArn: ROLE }, false],
    [
      "role with a malformed ARN",
      { method: "assume_role", roleArn: "arn:aws:iam::12345:role/x", profileName: "dev" },
      false,
    ],
    [
      "role in another partition",
      { method: "assume_role", roleArn: "arn:aws-us-gov:iam::123456789012:role/D", profileName: "dev" },
      true,
    ],
    [
      "role on an access key",
      { method: "assume_role", roleBase: "access_key", roleArn: ROLE, accessKeyId: KEY, secretAccessKey: "s" },
      true,
    ],
    [
      "role on an access key without secret",
      { method: "assume_role", roleBase: "access_key", roleArn: ROLE, accessKeyId: KEY },
      false,
    ],
    [
      "role on an access key ignores a profile name",
      { method: "assume_role", roleBase: "access_key", roleArn: ROLE, profileName: "dev" },
      false,
    ],
  ];
  it.each(cases)("%s", (_name, change, expected, ws = "w1") => {
    expect(detailsReady({ ...base, ...change }, ws || undefined)).toBe(expected);
  });

  it("takes the chosen workspace, else the first listed, else none", () => {
    const list = [workspace("w1", "A"), workspace("w2", "B")];
    expect(effectiveWorkspace("w2", list)).toBe("w2");
    expect(effectiveWorkspace("", list)).toBe("w1");
    expect(effectiveWorkspace("", [])).toBeUndefined();
    expect(effectiveWorkspace("", undefined)).toBeUndefined();
  });
});

describe("account_create input", () => {
  const common = { workspaceId: "w1", displayName: "Acme", region: "eu-west-1", notes: null };

  it("sends an access key with its secret; the session token only when typed", () => {
    const form = {
      ...base,
      method: "access_key" as const,
      displayName: " Acme ",
      region: "eu-west-1",
      accessKeyId: ` ${KEY} `,
      secretAccessKey: " s3cret ",
      notes: "  ",
    };
    expect(createAccountInput(form, "w1")).toEqual({
      ...common,
      authMethod: { type: "access_key", accessKeyId: KEY, hasSessionToken: false },
      secret: { secretAccessKey: "s3cret", sessionToken: null },
      connectOptions: { mfaTokenCode: null },
    });
    expect(createAccountInput({ ...form, sessionToken: " tok " }, "w1")).toMatchObject({
      authMethod: { hasSessionToken: true },
      secret: { secretAccessKey: "s3cret", sessionToken: "tok" },
    });
  });

  it("sends a profile without any secret", () => {
    const form = { ...base, method: "profile" as const, region: "eu-west-1", profileName: "dev", notes: " prod " };
    expect(createAccountInput(form, "w1")).toEqual({
      ...common,
      notes: "prod",
      authMethod: { type: "profile", profileName: "dev" },
      secret: null,
      connectOptions: { mfaTokenCode: null },
    });
  });

  it("wraps the base of an assumed role, with empty optionals as null and the MFA code", () => {
    const form = {
      ...base,
      method: "assume_role" as const,
      region: "eu-west-1",
      roleBase: "access_key" as const,
      accessKeyId: KEY,
      secretAccessKey: "s",
      roleArn: ` ${ROLE} `,
      externalId: " ext ",
      sessionName: " ",
      mfaSerial: " arn:aws:iam::123456789012:mfa/me ",
      mfaCode: " 123456 ",
      profileName: "ignored",
    };
    expect(createAccountInput(form, "w1")).toEqual({
      ...common,
      authMethod: {
        type: "assume_role",
        base: { type: "access_key", accessKeyId: KEY, hasSessionToken: false },
        roleArn: ROLE,
        externalId: "ext",
        sessionName: null,
        mfaSerial: "arn:aws:iam::123456789012:mfa/me",
      },
      secret: { secretAccessKey: "s", sessionToken: null },
      connectOptions: { mfaTokenCode: "123456" },
    });
  });

  it("drops an MFA code typed before the device was cleared", () => {
    const form = {
      ...base,
      method: "assume_role" as const,
      roleArn: ROLE,
      profileName: "dev",
      mfaSerial: "",
      mfaCode: "123456",
    };
    const input = createAccountInput(form, "w1");
    expect(input.authMethod).toMatchObject({ base: { type: "profile", profileName: "dev" }, mfaSerial: null });
    expect(input.secret).toBeNull();
    expect(input.connectOptions).toEqual({ mfaTokenCode: null });
  });
});
