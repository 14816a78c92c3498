// The connect wizard's form: its initial state, the rules that open each step,
// and the inputs it sends to the program.
import { accessKeyIdRule, check, regionRule, roleArnRule, startUrlRule } from "@/lib/rules";
import type { AuthMethod, CreateAccountInput, SsoCompleteInput, Workspace } from "@/lib/types";

export type Method = "sso" | "profile" | "assume_role" | "access_key";
export type RoleBase = "profile" | "access_key";

export const STEPS = ["Method", "Details", "Connect"];

export type WizardForm = {
  method: Method;
  workspaceId: string;
  displayName: string;
  notes: string;
  startUrl: string;
  region: string;
  ssoRegion: string;
  profileName: string;
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken: string;
  roleBase: RoleBase;
  roleArn: string;
  externalId: string;
  sessionName: string;
  mfaSerial: string;
  mfaCode: string;
};

export const initialForm: WizardForm = {
  method: "sso",
  workspaceId: "",
  displayName: "",
  notes: "",
  startUrl: "",
  region: "us-east-1",
  ssoRegion: "us-east-1",
  profileName: "",
  accessKeyId: "",
  secretAccessKey: "",
  sessionToken: "",
  roleBase: "profile",
  roleArn: "",
  externalId: "",
  sessionName: "",
  mfaSerial: "",
  mfaCode: "",
};

/** The chosen workspace, else the first of the list, else none. */
export function effectiveWorkspace(chosen: string, workspaces: Workspace[] | undefined): string | undefined {
  if (chosen) return chosen;
  return workspaces?.[0]?.id;
}

/** The method reads a named profile (directly or as the base of an assumed role). */
export const usesProfile = (f: WizardForm): boolean =>
  f.method === "profile" || (f.method === "assume_role" && f.roleBase === "profile");

/** The method signs with an access key (directly or as the base of an assumed role). */
export const usesAccessKey = (f: WizardForm): boolean =>
  f.method === "access_key" || (f.method === "assume_role" && f.roleBase === "access_key");

/** The MFA code is asked for (and sent) only while an MFA device is named. */
export const asksMfaCode = (f: WizardForm): boolean => f.method === "assume_role" && f.mfaSerial.trim() !== "";

const passes = (rule: Parameters<typeof check>[0], value: string) => check(rule, value) === undefined;

const accessKeyReady = (f: WizardForm) => passes(accessKeyIdRule, f.accessKeyId) && f.secretAccessKey.trim() !== "";

/** Whether the details step may be left, for the form's method. */
export function detailsReady(f: WizardForm, workspaceId: string | undefined): boolean {
  if (!workspaceId || f.displayName.trim() === "" || !passes(regionRule, f.region)) return false;
  switch (f.method) {
    case "sso":
      return passes(startUrlRule, f.startUrl) && passes(regionRule, f.ssoRegion);
    case "profile":
      return f.profileName.trim() !== "";
    case "access_key":
      return accessKeyReady(f);
    case "assume_role":
      if (!passes(roleArnRule, f.roleArn)) return false;
      return f.roleBase === "profile" ? f.profileName.trim() !== "" : accessKeyReady(f);
  }
}

const orNull = (text: string): string | null => {
  const t = text.trim();
  return t === "" ? null : t;
};

/** The sign-in method of a form whose method is not "sso". */
export function authMethodOf(f: WizardForm): AuthMethod {
  const base: AuthMethod = usesProfile(f)
    ? { type: "profile", profileName: f.profileName.trim() }
    : { type: "access_key", accessKeyId: f.accessKeyId.trim(), hasSessionToken: f.sessionToken.trim() !== "" };
  if (f.method !== "assume_role") return base;
  return {
    type: "assume_role",
    base,
    roleArn: f.roleArn.trim(),
    externalId: orNull(f.externalId),
    sessionName: orNull(f.sessionName),
    mfaSerial: orNull(f.mfaSerial),
  };
}

/** What `account_create` receives for a form whose method is not "sso". */
export function createAccountInput(f: WizardForm, workspaceId: string): CreateAccountInput {
  return {
    workspaceId,
    displayName: f.displayName.trim(),
    authMethod: authMethodOf(f),
    region: f.region.trim(),
    notes: orNull(f.notes),
    secret: usesAccessKey(f)
      ? { secretAccessKey: f.secretAccessKey.trim(), sessionToken: orNull(f.sessionToken) }
      : null,
    connectOptions: { mfaTokenCode: asksMfaCode(f) ? orNull(f.mfaCode) : null },
  };
}

/** What `sso_complete` receives for a new account signed in through the wizard. */
export function ssoCompleteInput(
  f: WizardForm,
  flowId: string,
  workspaceId: string,
  accountId: string,
  roleName: string,
): SsoCompleteInput {
  return {
    flowId,
    existingAccountId: null,
    workspaceId,
    displayName: f.displayName.trim(),
    accountId,
    roleName,
    region: f.region.trim(),
  };
}
