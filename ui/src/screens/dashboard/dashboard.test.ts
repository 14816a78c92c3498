import { describe, expect, it } from "vitest";
import type { SweepSummary } from "@/lib/types";
import { NO_SWEEP_DESCRIPTION, rotationBadge, sweepDescription, sweepToast } from "./dashboard";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const summary = (extra: Partial<SweepSummary> = {}): SweepSummary => ({
  startedAt: "2026-03-10T11:59:50+00:00",
  finishedAt: "2026-03-10T11:59:55+00:00",
  accountsChecked: 2,
  accountsSkipped: [],
  credentialsChecked: 5,
  credentialsFailed: 0,
  attention: 0,
  changed: [],
  trigger: "manual",
  ...extra,
});

describe("dashboard header", () => {
  it.each([
    ["no stored sweep", null, NO_SWEEP_DESCRIPTION],
    ["a failed or missing read", undefined, NO_SWEEP_DESCRIPTION],
    [
      "a sweep just now",
      summary(),
      "Last reconciliation against AWS just now (manual): 5 credential(s) in 2 account(s). Secrets are never revalidated automatically.",
    ],
    [
      "a scheduled sweep hours ago with skipped accounts",
      summary({
        finishedAt: "2026-03-10T09:00:00+00:00",
        trigger: "scheduled",
        accountsSkipped: ["Prod (MFA code required)", "Dev (AWS error (Timeout): x)"],
      }),
      "Last reconciliation against AWS 3 hours ago (scheduled): 5 credential(s) in 2 account(s), 2 account(s) skipped. Secrets are never revalidated automatically.",
    ],
  ])("%s", (_name, s, expected) => {
    expect(sweepDescription(s, NOW)).toBe(expected);
  });

  it("begins with the local-records text before any sweep", () => {
    expect(NO_SWEEP_DESCRIPTION.startsWith("Counts come from local records.")).toBe(true);
  });
});

describe("sweep toast", () => {
  it("has a description only when accounts were skipped, joined by semicolons", () => {
    expect(sweepToast(summary())).toEqual({ title: "Checked 5 credential(s) across 2 account(s)" });
    expect(sweepToast(summary({ accountsSkipped: ["A (x)", "B (y)"] }))).toEqual({
      title: "Checked 5 credential(s) across 2 account(s)",
      description: "Skipped: A (x); B (y)",
    });
  });
});

describe("rotation reminder badge", () => {
  it.each([
    ["3 days in the past", "2026-03-07T12:00:00+00:00", { text: "3d overdue", variant: "destructive" }],
    ["30 hours ahead", "2026-03-11T18:00:00+00:00", { text: "2d", variant: "warning" }],
    ["due right now", "2026-03-10T12:00:00+00:00", { text: "0d", variant: "warning" }],
    ["an unreadable date", "soon", null],
    ["no date", null, null],
  ])("%s", (_name, due, expected) => {
    expect(rotationBadge(due, NOW)).toEqual(expected);
  });
});
