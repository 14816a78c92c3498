import { describe, expect, it } from "vitest";
import { z } from "zod";
import {
  accessKeyIdRule,
  bucketNameRule,
  check,
  credentialDetailsRules,
  keyPrefixRule,
  masterPasswordRules,
  regionRule,
  roleArnRule,
  sourceIpRule,
  startUrlRule,
  tooBig,
  workspaceRules,
} from "./rules";

const ok = undefined;
const astral = "😀"; // one character, two UTF-16 units

describe("bucketNameRule", () => {
  it.each([
    ["ab", "Bucket names are 3–63 characters"],
    ["a".repeat(64), "Bucket names are 3–63 characters"],
    ["My-Bucket", "Lowercase letters, digits, dots and hyphens only"],
    ["-abc", "Lowercase letters, digits, dots and hyphens only"],
    ["abc-", "Lowercase letters, digits, dots and hyphens only"],
    ["a..b", "No consecutive dots"],
    ["192.168.1.10", "Must not look like an IP address"],
    ["  my.bucket-1  ", ok],
    ["a".repeat(63), ok],
    ["abc", ok],
  ])("%j -> %j", (value, message) => expect(check(bucketNameRule, value)).toBe(message));
});

describe("keyPrefixRule", () => {
  it.each([
    ["   ", "Prefix cannot be empty"],
    ["a".repeat(513), tooBig(512)],
    [astral.repeat(512), ok],
    ["/logs", "Prefixes must not start with /"],
    ["logs/*", "Wildcards are not allowed in prefixes"],
    ["lo?gs", "Wildcards are not allowed in prefixes"],
    ["home/${aws:username}/", "Policy variables are not allowed"],
    ["/*${", "Prefixes must not start with /"],
    [" logs/2024/ ", ok],
  ])("%j -> %j", (value, message) => expect(check(keyPrefixRule, value)).toBe(message));

  it("reports the library's own wording for a text too long", () => {
    expect(check(z.string().max(512), "a".repeat(513))).toBe(tooBig(512));
  });
});

describe("sourceIpRule", () => {
  const bad = "Enter a valid IPv4/IPv6 address or CIDR block";
  it.each([
    ["10.0.0.0/8", ok],
    ["2001:db8::/32", ok],
    ["203.0.113.7", ok],
    ["10.0.0.1/", ok],
    [" ::1 ", ok],
    ["0.0.0.0/0", ok],
    ["fe80::/128", ok],
    ["256.1.1.1", bad],
    ["10.0.0.0/33", bad],
    ["fe80::/129", bad],
    ["example", bad],
    ["10.0.0.0/x", bad],
    ["/8", bad],
    ["", bad],
    ["1.2.3", bad],
    ["abcd", bad],
  ])("%j -> %j", (value, message) => expect(check(sourceIpRule, value)).toBe(message));
});

describe("credentialDetailsRules", () => {
  const base = {
    name: "reports-uploader",
    purpose: "",
    application: "",
    owner: "",
    environment: "production",
    description: "",
  };
  it.each([
    [{}, ok],
    [{ name: "a" }, "Use at least 2 characters"],
    [{ name: "  a  " }, "Use at least 2 characters"],
    [{ name: "a".repeat(49) }, "Use at most 48 characters"],
    [{ name: "a".repeat(48) }, ok],
    [{ name: "my app" }, "Letters, digits, dots, hyphens and underscores only"],
    [{ purpose: "p".repeat(201) }, tooBig(200)],
    [{ purpose: "p".repeat(200) }, ok],
    [{ application: "p".repeat(101) }, tooBig(100)],
    [{ owner: "p".repeat(101) }, tooBig(100)],
    [{ description: "p".repeat(501) }, tooBig(500)],
    [{ name: "x", purpose: "p".repeat(201) }, "Use at least 2 characters"],
    [{ purpose: "p".repeat(201), description: "d".repeat(501) }, tooBig(200)],
  ])("%j -> %j", (change, message) => expect(check(credentialDetailsRules, { ...base, ...change })).toBe(message));
});

describe("workspaceRules", () => {
  const base = { name: "Acme", description: "", color: "#f59e0b" };
  it.each([
    [{}, true],
    [{ name: "   " }, false],
    [{ name: "n".repeat(64) }, true],
    [{ name: "n".repeat(65) }, false],
    [{ description: "d".repeat(300) }, true],
    [{ description: "d".repeat(301) }, false],
    [{ color: undefined }, true],
  ])("%j valid=%s", (change, valid) => expect(check(workspaceRules, { ...base, ...change }) === undefined).toBe(valid));
});

describe("connection rules", () => {
  it.each([
    [regionRule, "eu-west-1", true],
    [regionRule, "", false],
    [regionRule, "EU-west-1", false],
    [accessKeyIdRule, "AKIAIOSFODNN7EXAMPLE", true],
    [accessKeyIdRule, "AKIA1234", false],
    [accessKeyIdRule, "akiaiosfodnn7example", false],
    [accessKeyIdRule, "A".repeat(129), false],
    [roleArnRule, "arn:aws:iam::123456789012:role/Deploy", true],
    [roleArnRule, "arn:aws-us-gov:iam::123456789012:role/Deploy", true],
    [roleArnRule, "arn:aws:iam::12345:role/x", false],
    [roleArnRule, "arn:aws:iam::123456789012:role/", false],
    [roleArnRule, "arn:aws:iam::123456789012:user/x", false],
    [startUrlRule, "https://my-org.awsapps.com/start", true],
    [startUrlRule, "http://my-org.awsapps.com/start", false],
    [startUrlRule, "HTTPS://my-org.awsapps.com/start", false],
    [startUrlRule, "https://", false],
  ] as const)("%#: %j valid=%s", (rule, value, valid) => expect(check(rule, value) === undefined).toBe(valid));
});

describe("masterPasswordRules", () => {
  it.each([
    ["short123", "short123", "Use at least 12 characters"],
    ["short123", "other", "Use at least 12 characters"],
    ["a-strong-pass", "a-strong-pasX", "Passwords do not match"],
    ["a-strong-pass", "a-strong-pass", ok],
    ["           12", "           12", ok],
    ["a-strong-pass ", "a-strong-pass", "Passwords do not match"],
    [astral.repeat(11) + "x", astral.repeat(11) + "x", ok],
    [astral.repeat(6), astral.repeat(6), "Use at least 12 characters"],
  ])("%j / %j -> %j", (password, confirm, message) =>
    expect(check(masterPasswordRules, { password, confirm })).toBe(message),
  );
});
