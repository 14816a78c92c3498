import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  daysUntil,
  formatBytes,
  formatDate,
  formatDateTime,
  maskShort,
  maskSecret,
  plural,
  relativeTime,
} from "./format";

const NOW = new Date("2026-03-14T12:00:00+00:00").getTime();
const at = (ms: number) => new Date(NOW + ms).toISOString();
const SEC = 1000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

describe("relativeTime", () => {
  it.each([
    [null, "never"],
    ["not a date", "not a date"],
    [at(-59 * SEC), "just now"],
    [at(30 * SEC), "just now"],
    [at(-90 * SEC), "1 minute ago"],
    [at(-2 * HOUR - 1), "2 hours ago"],
    [at(36 * HOUR), "in 1 day"],
    [at(-8 * DAY), "1 week ago"],
    [at(-14 * DAY), "2 weeks ago"],
    [at(-45 * DAY), "1 month ago"],
    [at(400 * DAY), "in 1 year"],
    [at(-800 * DAY), "2 years ago"],
  ])("%j -> %j", (ts, text) => expect(relativeTime(ts)).toBe(text));
});

describe("maskSecret", () => {
  it.each([
    ["", ""],
    ["abcdefgh", "••••••••"],
    ["AKIAIOSFODNN7EXAMPLE", "AKIA" + "•".repeat(12) + "MPLE"],
    ["abcdefghi", "abcd•fghi"],
  ])("%j -> %j", (text, masked) => expect(maskSecret(text)).toBe(masked));
});

describe("maskShort", () => {
  it.each([
    ["", ""],
    ["abcdefgh", "••••••••"],
    ["abcdefghi", "abcd…fghi"],
    ["AKIAIOSFODNN7EXAMPLE", "AKIA…MPLE"],
    // Characters outside the basic plane count as one.
    ["😀bcdefghi😀", "😀bcd…ghi😀"],
  ])("%j -> %j", (text, masked) => expect(maskShort(text)).toBe(masked));
});

describe("daysUntil", () => {
  it.each([
    [null, undefined],
    ["junk", undefined],
    [at(25 * HOUR), 2],
    [at(-HOUR), 0],
    [at(24 * HOUR), 1],
    [at(-49 * HOUR), -2],
  ])("%j -> %j", (ts, days) => expect(daysUntil(ts)).toBe(days));
});

describe("plural", () => {
  it.each([
    [1, "account", undefined, "1 account"],
    [0, "credential", undefined, "0 credentials"],
    [2, "policy", "policies", "2 policies"],
  ])("%d %s", (n, w, p, text) => expect(plural(n, w, p)).toBe(text));
});

describe("dates", () => {
  it("gives the dash, the raw text, or the local date with time", () => {
    expect(formatDateTime(null)).toBe("—");
    expect(formatDateTime("soon")).toBe("soon");
    const full = formatDateTime("2026-03-14T09:05:00+00:00");
    for (const part of ["2026", "Mar", "14", "09", "05"]) expect(full).toContain(part);
    const dateOnly = formatDateTime("2026-03-14T09:05:00+00:00", false);
    expect(dateOnly).toContain("2026");
    expect(dateOnly).not.toContain("05");
    expect(formatDate(undefined)).toBe("");
    expect(formatDate("nope")).toBe("");
    expect(formatDate("2026-03-14T09:05:00+00:00")).toContain("2026");
  });
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_347_737, "5.1 MB"],
  ])("%d -> %s", (n, text) => expect(formatBytes(n)).toBe(text));
});
