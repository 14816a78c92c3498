// What the accounts screen derives from an account record: the method summary,
// the MFA and sign-in-again rules, and the permission verdicts per feature.
import type { AuthMethod, AwsAccount, PermissionCheck, PermissionDecision, PermissionRequirement } from "@/lib/types";

export const REGIONS = [
  "us-east-1",
  "us-east-2",
  "us-west-1",
  "us-west-2",
  "ca-central-1",
  "eu-west-1",
  "eu-west-2",
  "eu-west-3",
  "eu-central-1",
  "eu-north-1",
  "eu-south-1",
  "ap-south-1",
  "ap-southeast-1",
  "ap-southeast-2",
  "ap-northeast-1",
  "ap-northeast-2",
  "ap-northeast-3",
  "sa-east-1",
  "me-south-1",
  "af-south-1",
];

export const NO_COLOUR = "#64748b";

export function methodSummary(method: AuthMethod): string {
  switch (method.type) {
    case "sso":
      return `Identity Center · ${method.roleName}`;
    case "profile":
      return `Profile · ${method.profileName}`;
    case "access_key":
      return `Access key · ${method.accessKeyId.slice(0, 4)}…`;
    case "assume_role":
      return `AssumeRole · ${method.roleArn.slice(method.roleArn.lastIndexOf("/") + 1)}`;
  }
}

/** An assumed role with an MFA device always asks for a code before connecting. */
export const needsMfaCode = (account: AwsAccount): boolean =>
  account.authMethod.type === "assume_role" && !!account.authMethod.mfaSerial;

/** A failed connect of an IAM Identity Center account that calls for a new browser sign-in. */
export function callsForSignIn(account: AwsAccount, message: string): boolean {
  if (account.authMethod.type !== "sso") return false;
  const m = message.toLowerCase();
  return m.includes("expired") || m.includes("sign in");
}

/** The decision of the check for this action, "unknown" when the probe has none. */
export function actionVerdict(action: string, checks: PermissionCheck[]): PermissionDecision {
  return checks.find((c) => c.action === action)?.decision ?? "unknown";
}

/** "allowed" when every action is, else "denied" when any is, else "unknown". */
export function featureVerdict(actions: string[], checks: PermissionCheck[]): PermissionDecision {
  const verdicts = actions.map((a) => actionVerdict(a, checks));
  if (verdicts.every((v) => v === "allowed")) return "allowed";
  if (verdicts.includes("denied")) return "denied";
  return "unknown";
}

export type FeatureRollUp = {
  feature: string;
  verdict: PermissionDecision;
  actions: { action: string; verdict: PermissionDecision }[];
};

export function rollUp(requirements: PermissionRequirement[], checks: PermissionCheck[]): FeatureRollUp[] {
  return requirements.map((r) => ({
    feature: r.feature,
    verdict: featureVerdict(r.actions, checks),
    actions: r.actions.map((action) => ({ action, verdict: actionVerdict(action, checks) })),
  }));
}
