// The program's status vocabularies as the interface shows them.
import type { AccountStatus, AwsKeyStatus, CredentialStatus, PolicyState, ProvisionState } from "./types";

export type BadgeColor = "success" | "muted" | "destructive" | "secondary" | "warning" | "info";
type Entry = { label: string; color: BadgeColor; description?: string };

export const credentialStatus: Record<CredentialStatus, Entry> = {
  active_in_aws: {
    label: "Active in AWS",
    color: "success",
    description: "At least one access key is active and its secret is stored locally.",
  },
  inactive_in_aws: { label: "Inactive in AWS", color: "muted", description: "All keys are deactivated." },
  deleted_in_aws: {
    label: "Deleted in AWS",
    color: "destructive",
    description: "The IAM user or all of its keys no longer exist in AWS.",
  },
  local_only: {
    label: "Local only",
    color: "secondary",
    description: "A local record exists but nothing has been created in AWS yet.",
  },
  missing_local_secret: {
    label: "Missing local secret",
    color: "warning",
    description: "An active key exists in AWS but its secret is not in the vault. AWS cannot reveal it.",
  },
  aws_state_unknown: {
    label: "AWS state unknown",
    color: "info",
    description: "The AWS state could not be verified (permissions or connectivity).",
  },
  sync_required: {
    label: "Sync required",
    color: "warning",
    description: "Local and AWS state differ or provisioning is incomplete.",
  },
};

export const keyStatus: Record<AwsKeyStatus, Entry> = {
  active: { label: "Active", color: "success" },
  inactive: { label: "Inactive", color: "muted" },
  deleted: { label: "Deleted", color: "destructive" },
  unknown: { label: "Unknown", color: "info" },
};

export const accountStatus: Record<AccountStatus, Entry> = {
  connected: { label: "Connected", color: "success" },
  disconnected: { label: "Disconnected", color: "muted" },
  expired: { label: "Session expired", color: "warning" },
  error: { label: "Error", color: "destructive" },
  unknown: { label: "Unknown", color: "info" },
};

export const policyState: Record<PolicyState, Entry> = {
  in_sync: { label: "In sync", color: "success" },
  drift: { label: "Changed outside the app", color: "warning" },
  missing: { label: "Missing in AWS", color: "destructive" },
  unknown: { label: "Not verified", color: "info" },
};

export const provisionStateLabel: Record<ProvisionState, string> = {
  pending: "Not started",
  user_created: "IAM user created",
  policy_created: "Policy created",
  policy_attached: "Policy attached",
  key_created: "Key created",
  complete: "Complete",
  secret_lost: "Key secret lost",
  failed: "Failed",
  deprovisioned: "Removed from AWS",
};

const RESUMABLE: ReadonlySet<ProvisionState> = new Set([
  "pending",
  "user_created",
  "policy_created",
  "policy_attached",
  "key_created",
  "failed",
]);

/** Provisioning can be continued from this state. */
export const isResumable = (state: ProvisionState): boolean => RESUMABLE.has(state);

/** Provisioning has not reached an end. */
export const isIncomplete = (state: ProvisionState): boolean => state !== "complete" && state !== "deprovisioned";
