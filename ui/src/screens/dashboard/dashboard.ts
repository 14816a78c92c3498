// The dashboard's texts that depend on the last reconciliation sweep.
import { daysUntil, relativeTime } from "@/lib/format";
import type { SweepSummary } from "@/lib/types";

export const NO_SWEEP_DESCRIPTION =
  "Counts come from local records. Run a reconciliation to verify every credential against AWS; secrets are never revalidated automatically.";

/** The header's description: what the last sweep checked, or how the counts come about without one. */
export function sweepDescription(summary: SweepSummary | null | undefined, now = Date.now()): string {
  if (!summary) return NO_SWEEP_DESCRIPTION;
  const skipped = summary.accountsSkipped ?? [];
  return (
    `Last reconciliation against AWS ${relativeTime(summary.finishedAt, now)} (${summary.trigger}): ` +
    `${summary.credentialsChecked} credential(s) in ${summary.accountsChecked} account(s)` +
    (skipped.length > 0 ? `, ${skipped.length} account(s) skipped` : "") +
    ". Secrets are never revalidated automatically."
  );
}

/** The success toast of a sweep asked for from the dashboard. */
export function sweepToast(summary: SweepSummary): { title: string; description?: string } {
  const skipped = summary.accountsSkipped ?? [];
  return {
    title: `Checked ${summary.credentialsChecked} credential(s) across ${summary.accountsChecked} account(s)`,
    ...(skipped.length > 0 ? { description: `Skipped: ${skipped.join("; ")}` } : {}),
  };
}

/** The badge of a rotation reminder: days left, or days overdue. */
export function rotationBadge(
  rotationDueAt: string | null,
  now = Date.now(),
): { text: string; variant: "destructive" | "warning" } | null {
  const days = daysUntil(rotationDueAt, now);
  if (days === undefined) return null;
  if (days < 0) return { text: `${-days}d overdue`, variant: "destructive" };
  return { text: `${days}d`, variant: "warning" };
}
