// The decisions of the credential page and its dialogs, kept apart from the components so
// each rule can be checked against a table: which alerts show, which actions are offered,
// and when a dialog's step may go on.
import { daysUntil } from "@/lib/format";
import { isResumable, provisionStateLabel } from "@/lib/status";
import type { ToastText } from "@/lib/useCommand";
import { DEFAULT_CLIPBOARD_CLEAR_SECONDS } from "@/screens/credentials/KeyFields";
import type {
  AccessKey,
  CredentialMetadata,
  CredentialWire,
  DeletionPlan,
  Environment,
  KeyTestResult,
  LintReport,
  PolicyChangePreview,
  PolicyConfig,
  RotationKey,
  TrailEvent,
  TrailReport,
} from "@/lib/types";

export type AlertVariant = "warning" | "destructive" | "info";
export type DetailAlertId = "orphaned" | "provisionError" | "incomplete" | "secretLost" | "drift" | "rotation";
export type DetailAlert = { id: DetailAlertId; variant: AlertVariant; title?: string; text: string };

/** Rotation reminders start this many days before the due date. */
export const ROTATION_WARNING_DAYS = 14;

export const liveKeys = (keys: AccessKey[]) => keys.filter((k) => k.awsStatus !== "deleted");

/** The alerts under the page header, in the order they are shown. */
export function detailAlerts(c: CredentialWire, hasAccount: boolean, now = Date.now()): DetailAlert[] {
  const alerts: DetailAlert[] = [];
  const stateLabel = provisionStateLabel[c.provisionState];
  if (!hasAccount) {
    alerts.push({
      id: "orphaned",
      variant: "warning",
      title: "Orphaned record",
      text: `The AWS account this credential belongs to (${c.awsAccountId}) was removed from the app. Reconnect it to manage the credential, or remove the local record.`,
    });
  }
  if (c.provisionError) {
    alerts.push({
      id: "provisionError",
      variant: "destructive",
      title: `Provisioning: ${stateLabel}`,
      text: c.provisionError,
    });
  }
  if (isResumable(c.provisionState) && hasAccount) {
    alerts.push({
      id: "incomplete",
      variant: "warning",
      title: "Provisioning incomplete",
      text: `Progress: ${stateLabel}. Retrying resumes from this step without creating duplicate resources.`,
    });
  }
  if (c.provisionState === "secret_lost") {
    alerts.push({
      id: "secretLost",
      variant: "destructive",
      title: "Key secret was lost",
      text: "Delete the orphaned key below, then retry provisioning to create a fresh key.",
    });
  }
  if (c.policyState === "drift") {
    alerts.push({
      id: "drift",
      variant: "warning",
      title: "Policy changed outside the app",
      text: "The managed policy in AWS differs from the baseline stored here. Reconcile by editing permissions (overwrite) or adopting the external change.",
    });
  }
  const days = daysUntil(c.rotationDueAt, now);
  const activeKey = liveKeys(c.keys).some((k) => k.awsStatus === "active");
  if (days !== undefined && days <= ROTATION_WARNING_DAYS && activeKey) {
    alerts.push(
      days < 0
        ? { id: "rotation", variant: "destructive", text: `Rotation was due ${Math.abs(days)} days ago.` }
        : { id: "rotation", variant: "info", text: `Rotation is due in ${days} days.` },
    );
  }
  return alerts;
}

/** Which header and menu actions the page offers, and which of them can be used. */
export function pageActions(c: CredentialWire, hasAccount: boolean) {
  const complete = c.provisionState === "complete";
  return {
    refresh: hasAccount,
    editPermissions: complete && hasAccount,
    rotate: complete && hasAccount,
    adoptShown: c.policyState === "drift",
    deleteUserShown: complete,
    deleteUser: complete && hasAccount,
    cleanupShown: c.provisionState !== "complete" && c.provisionState !== "deprovisioned",
    cleanup: hasAccount,
  };
}

/**
 * The toast after a resume. A resume that answers a credential short of "complete" (one that
 * stands at an end point the chain does not move) says the state it stands at, as a warning.
 * A completed one names each key of the IAM user whose secret the app does not hold: the resume
 * records such keys without deleting them, so the user decides.
 */
export function resumedToast(c: CredentialWire): ToastText {
  if (c.provisionState !== "complete") return { title: provisionStateLabel[c.provisionState], warning: true };
  const others = liveKeys(c.keys).filter((k) => !k.secretAvailable);
  if (others.length === 0) return { title: "Provisioning completed" };
  return {
    title: "Provisioning completed",
    description: others
      .map(
        (k) =>
          `This IAM user also has access key ${k.accessKeyId} whose secret this app does not hold. If an interrupted creation left it, delete it.`,
      )
      .join(" "),
  };
}

/** A stored document re-indented with two spaces, or unchanged when it is not JSON. */
export function prettyDocument(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

export function scopeDescription(config: PolicyConfig): string {
  return `${config.actions.length} actions · ${config.buckets.length} bucket(s)`;
}

/** The "last used" part of a key card's line. */
export function lastUsedText(key: AccessKey, relative: (ts: string) => string): string {
  if (!key.lastUsedAt) return "unknown";
  return `${relative(key.lastUsedAt)} (${key.lastUsedService ?? "?"}, ${key.lastUsedRegion ?? "?"})`;
}

// ---- edit permissions ------------------------------------------------------------------

export const canReviewPermissions = (config: PolicyConfig) => config.buckets.length > 0 && config.actions.length > 0;

/** The review's "Apply to AWS" gate: a widening and an overwritten drift each need their box. */
export function canApplyPermissions(
  preview: PolicyChangePreview | undefined,
  wideningAcknowledged: boolean,
  overwriteAcknowledged: boolean,
): boolean {
  if (!preview) return false;
  if (preview.diff.unchanged && !preview.drift) return false;
  if (preview.diff.widened && !wideningAcknowledged) return false;
  if (preview.drift && !overwriteAcknowledged) return false;
  return true;
}

/** The "Before" document: what is live in AWS when it drifted, else the stored one. */
export function beforeDocument(preview: PolicyChangePreview): { title: string; text: string } {
  const live = preview.drift && preview.remoteDocument != null;
  return {
    title: preview.drift ? "Before (live in AWS)" : "Before",
    text: live ? preview.remoteDocument! : preview.before,
  };
}

// ---- export --------------------------------------------------------------------------------

export const EXPORT_FORMATS = [
  { id: "laravel_env", label: "Laravel .env" },
  { id: "aws_cli", label: "AWS CLI" },
  { id: "json", label: "JSON" },
  { id: "shell", label: "Shell" },
] as const;

export function copiedToast(clearSeconds: number | undefined): string {
  const seconds = clearSeconds ?? DEFAULT_CLIPBOARD_CLEAR_SECONDS;
  return seconds > 0 ? `Copied. Clipboard clears in ${seconds}s.` : "Copied.";
}

// ---- rotation ------------------------------------------------------------------------------

export const ROTATION_STEPS = ["Inspect", "Create", "Distribute", "Verify", "Retire"];

/** Whether the footer's "Continue" of a step can be pressed (step 1 creates the key instead). */
export function canContinueRotation(step: number, slotAvailable: boolean, applicationsUpdated: boolean): boolean {
  switch (step) {
    case 0:
      return slotAvailable;
    case 2:
      return applicationsUpdated;
    case 3:
      return true;
    default:
      return false;
  }
}

/** The retire actions of one row on the last step: only old keys the app holds a record of. */
export function retireActions(row: RotationKey, step: number, newAccessKeyId: string | undefined) {
  const offered = step === 4 && row.accessKeyId !== newAccessKeyId && row.localKeyId != null;
  return { deactivate: offered && row.status === "active", delete: offered };
}

/** True once every key but the new one is no longer active (and there is at least one). */
export function oldKeysRetired(keys: RotationKey[], newAccessKeyId: string | undefined): boolean {
  const old = keys.filter((k) => k.accessKeyId !== newAccessKeyId);
  return old.length > 0 && old.every((k) => k.status !== "active");
}

export function keyTestText(result: KeyTestResult): { message: string; arn: string | null; attempts: string } {
  return {
    message: result.message,
    arn: result.arn,
    attempts: `${result.attempts} attempt${result.attempts === 1 ? "" : "s"}`,
  };
}

// ---- delete IAM user ------------------------------------------------------------------------

export function canDeleteUser(
  plan: DeletionPlan | undefined,
  typed: string,
  userName: string,
  advanced: boolean,
): boolean {
  if (!plan) return false;
  if (typed !== userName) return false;
  return !plan.requiresAdvanced || advanced;
}

export function planLines(plan: DeletionPlan) {
  const d = plan.dependencies;
  const managed = plan.managedPolicyArn;
  return {
    accessKeys: `${d.accessKeys.length} access key(s) — will be permanently deleted`,
    managedPolicyName: managed ? managed.slice(managed.lastIndexOf("/") + 1) : "(none)",
    managedPolicyTail: ` — attached to ${plan.managedPolicyAttachments} principal(s); deleted when only this user uses it`,
    otherPolicies: `${d.attachedPolicies.filter(([, arn]) => arn !== managed).length} other attached policy(ies)`,
    inlinePolicies: `${d.inlinePolicies.length} inline policy(ies)`,
    groups: `${d.groups.length} group membership(s)`,
    loginProfile: d.hasLoginProfile,
    manualRemoval:
      d.mfaDevices.length +
        d.signingCertificates.length +
        d.sshPublicKeys.length +
        d.serviceSpecificCredentials.length >
      0,
  };
}

// ---- edit details ---------------------------------------------------------------------------

export type DetailsForm = {
  name: string;
  purpose: string;
  application: string;
  owner: string;
  environment: Environment;
  description: string;
  rotationDate: string;
};

export function detailsForm(c: CredentialWire): DetailsForm {
  const m = c.metadata;
  return {
    name: m.name,
    purpose: m.purpose ?? "",
    application: m.application ?? "",
    owner: m.owner ?? "",
    environment: m.environment,
    description: m.description ?? "",
    rotationDate: c.rotationDueAt ? c.rotationDueAt.slice(0, 10) : "",
  };
}

/** What the dialog sends: the fields as typed (the program checks them), the date as midnight UTC. */
export function detailsPayload(form: DetailsForm): { metadata: CredentialMetadata; rotationDueAt: string | null } {
  const orNull = (text: string) => (text === "" ? null : text);
  return {
    metadata: {
      name: form.name,
      purpose: orNull(form.purpose),
      application: orNull(form.application),
      owner: orNull(form.owner),
      environment: form.environment,
      description: orNull(form.description),
    },
    rotationDueAt: form.rotationDate === "" ? null : new Date(`${form.rotationDate}T00:00:00.000Z`).toISOString(),
  };
}

// ---- verification and activity --------------------------------------------------------------

export function lintToast(report: LintReport): { kind: "warning" | "success"; text: string } {
  return report.failed > 0
    ? { kind: "warning", text: `${report.failed} check(s) failed` }
    : { kind: "success", text: `${report.passed} check(s) passed` };
}

export function trailSummary(report: TrailReport, relative: (ts: string) => string): string {
  return (
    ` · ${report.events.length} events in ${report.lookbackDays} days · ${report.distinctIps.length} IP(s), ` +
    `${report.distinctRegions.length} region(s) · fetched ${relative(report.fetchedAt)}`
  );
}

/** The small line under an event's name: where it acted, else where it came from. */
export function eventTarget(e: TrailEvent): string {
  if (e.bucket && e.key) return `${e.bucket}/${e.key}`;
  if (e.bucket) return e.bucket;
  return e.source;
}

/** A failed call is already shown by its error badge; the other anomalies are listed. */
export const listedAnomalies = (e: TrailEvent) => e.anomalies.filter((a) => !a.startsWith("Failed call"));

export const flaggedTitle = (count: number) => `${count} event(s) flagged`;
