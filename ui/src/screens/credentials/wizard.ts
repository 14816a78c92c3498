// The new-credential wizard's rules: which account and rotation period apply, when each step may
// be left, the request it sends, and which record a failed creation left behind.
import { check, credentialDetailsRules } from "@/lib/rules";
import type { AppSettings, AwsAccount, CredentialWire, Environment, PolicyConfig, ProvisionRequest } from "@/lib/types";
import { isPreviewable } from "./policyConfig";

export const WIZARD_STEPS = ["Account", "Bucket", "Name", "Permissions", "Restrictions", "Preview", "Create"];
/** Each step by its name: its place in `WIZARD_STEPS`. */
export const Step = {
  Account: 0,
  Bucket: 1,
  Name: 2,
  Permissions: 3,
  Restrictions: 4,
  Preview: 5,
  Create: 6,
} as const;
export const LAST_STEP = Step.Create;
export const ROTATION_CHOICES = [30, 60, 90, 180, 365, 0];
export const MAX_BUCKET_CHIPS = 40;

/** What the buckets screen hands over when it opens the wizard. */
export type WizardEntry = { accountPk?: string; bucket?: string };

/** Reads the opening link's state; anything but texts is ignored. */
export function readEntry(state: unknown): WizardEntry {
  if (!state || typeof state !== "object") return {};
  const { accountPk, bucket } = state as Record<string, unknown>;
  return {
    accountPk: typeof accountPk === "string" && accountPk !== "" ? accountPk : undefined,
    bucket: typeof bucket === "string" && bucket !== "" ? bucket : undefined,
  };
}

export type Details = {
  name: string;
  purpose: string;
  application: string;
  owner: string;
  environment: Environment;
  description: string;
};

export const emptyDetails: Details = {
  name: "",
  purpose: "",
  application: "",
  owner: "",
  environment: "development",
  description: "",
};

/** The chosen account; else the first connected one; else the first; else none (""). */
export function effectiveAccountId(chosen: string, accounts: readonly AwsAccount[] | undefined): string {
  if (chosen) return chosen;
  const list = accounts ?? [];
  return (list.find((a) => a.status === "connected") ?? list[0])?.id ?? "";
}

/** The chosen period; else the setting's default; else none (0). */
export function effectiveRotationDays(chosen: number | null, settings: AppSettings | undefined): number {
  return chosen ?? settings?.defaultRotationDays ?? 0;
}

export const detailsIssue = (details: Details): string | undefined => check(credentialDetailsRules, details);

export type StepState = {
  account: AwsAccount | undefined;
  config: PolicyConfig;
  details: Details;
  previewReady: boolean;
};

/** Whether "Continue" may leave the step. */
export function canContinue(step: number, s: StepState): boolean {
  switch (step) {
    case Step.Account:
      return s.account?.status === "connected";
    case Step.Bucket:
      return s.config.buckets.length > 0;
    case Step.Name:
      return detailsIssue(s.details) === undefined;
    case Step.Permissions:
      return s.config.actions.length > 0;
    case Step.Restrictions:
      return true;
    case Step.Preview:
      return s.previewReady;
    default:
      return false;
  }
}

/** The policy preview is asked for only from the preview step on, for a request that can be one. */
export const previewWanted = (step: number, config: PolicyConfig): boolean =>
  step >= Step.Preview && isPreviewable(config);

const trimmedOrNull = (text: string): string | null => {
  const t = text.trim();
  return t === "" ? null : t;
};

/** The request of `credential_provision`, its members in the order the program declares them. */
export function buildProvisionRequest(input: {
  account: Pick<AwsAccount, "id" | "workspaceId">;
  details: Details;
  config: PolicyConfig;
  boundaryArn: string;
  rotationDays: number;
}): ProvisionRequest {
  const { account, details } = input;
  return {
    workspaceId: account.workspaceId,
    accountPk: account.id,
    metadata: {
      name: details.name.trim(),
      purpose: trimmedOrNull(details.purpose),
      application: trimmedOrNull(details.application),
      owner: trimmedOrNull(details.owner),
      environment: details.environment,
      description: trimmedOrNull(details.description),
    },
    policyConfig: input.config,
    permissionBoundaryArn: trimmedOrNull(input.boundaryArn),
    rotationDays: input.rotationDays,
  };
}

/** The IAM user name as the summary shows it before the program picks the suffix. */
export const userNamePreview = (name: string): string => `cvn-${name.trim().toLowerCase()}-…`;

/**
 * The record a failed creation left behind: the program stores the credential before it calls
 * IAM, so a failure after that point leaves a row with its progress. It is the credential of
 * this account and name that was not listed before the request; when that list could not be
 * read, one created since the request was sent (with a little slack for the clock's seconds).
 */
export function findLeftRecord(
  after: readonly CredentialWire[],
  request: ProvisionRequest,
  known: ReadonlySet<string> | null,
  sentAt: number,
): CredentialWire | undefined {
  return after.find((c) => {
    if (c.accountPk !== request.accountPk || c.metadata.name !== request.metadata.name) return false;
    if (known) return !known.has(c.id);
    const created = Date.parse(c.createdAt);
    return !Number.isNaN(created) && created >= sentAt - 2000;
  });
}
