// The dialog that connects a new AWS account: method, details, connect. IAM
// Identity Center signs in with the device flow and polls until approved.
import { useQuery, type UseQueryResult } from "@tanstack/react-query";
import { ExternalLink, Loader2, ShieldAlert } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { StepIndicator } from "@/components/status";
import { Alert } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Radio, RadioCard, RadioGroup, Select } from "@/components/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input, Label, Textarea } from "@/components/ui/input";
import { accountsApi } from "@/lib/api";
import { errorMessage } from "@/lib/errors";
import { queryKeys, useWorkspaces } from "@/lib/query";
import type { AwsProfileEntry, SsoAccountRoles, SsoDeviceAuthorization } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { useDevicePolling } from "./devicePolling";
import { RegionPicker } from "./RegionPicker";
import {
  STEPS,
  asksMfaCode,
  createAccountInput,
  detailsReady,
  effectiveWorkspace,
  initialForm,
  ssoCompleteInput,
  usesAccessKey,
  usesProfile,
  type Method,
  type RoleBase,
  type WizardForm,
} from "./wizard";

const AWS_FAILURE_TOAST_MS = 8000;

const METHODS: { value: Method; title: string; text: string; badge?: ReactNode }[] = [
  {
    value: "sso",
    title: "IAM Identity Center (SSO)",
    text: "Recommended. Browser sign-in with short-lived credentials.",
    badge: <Badge variant="success">Recommended</Badge>,
  },
  {
    value: "profile",
    title: "Named profile",
    text: "Use a profile from ~/.aws/config, including sso_session profiles signed in with the AWS CLI.",
  },
  {
    value: "assume_role",
    title: "AssumeRole",
    text: "Assume an administrative role from a profile or access key, optionally with MFA.",
  },
  {
    value: "access_key",
    title: "Access key ID + secret",
    text: "Long-lived keys. Avoid unless nothing else is available; never use root keys.",
    badge: <Badge variant="warning">Discouraged</Badge>,
  },
];

/** Tells the program to forget a sign-in the page no longer follows; its failure does not matter. */
const cancelFlow = (flowId: string) => void accountsApi.ssoCancel(flowId).catch(() => {});

export function ConnectWizard({ onClose }: { onClose: () => void }) {
  const workspaces = useWorkspaces();
  const [step, setStep] = useState(0);
  const [form, setForm] = useState<WizardForm>(initialForm);
  const [flow, setFlow] = useState<SsoDeviceAuthorization | null>(null);
  const [polling, setPolling] = useState(false);
  const [assignments, setAssignments] = useState<SsoAccountRoles[] | null>(null);
  const [chosenAccount, setChosenAccount] = useState("");
  const [chosenRole, setChosenRole] = useState("");

  // The flow the program keeps for this wizard, read by the clean-up when the wizard goes away.
  const heldFlow = useRef<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (heldFlow.current) cancelFlow(heldFlow.current);
      heldFlow.current = null;
    };
  }, []);

  const set = <K extends keyof WizardForm>(key: K, value: WizardForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const workspaceId = effectiveWorkspace(form.workspaceId, workspaces.data);
  const profiles = useQuery({
    queryKey: queryKeys.profiles,
    queryFn: accountsApi.profiles,
    enabled: usesProfile(form),
    retry: false,
  });

  const holdFlow = (next: SsoDeviceAuthorization | null) => {
    heldFlow.current = next?.flowId ?? null;
    setFlow(next);
    setPolling(next !== null);
  };

  const dropFlow = () => {
    if (heldFlow.current) cancelFlow(heldFlow.current);
    holdFlow(null);
  };

  const keepAssignments = (list: SsoAccountRoles[]) => {
    setAssignments(list);
    setChosenAccount(list[0]?.accountId ?? "");
    setChosenRole(list[0]?.roles[0] ?? "");
  };

  useDevicePolling(flow, polling && assignments === null, {
    poll: () => accountsApi.ssoPoll(flow!.flowId),
    onFinal: (answer) => {
      setPolling(false);
      if (answer === "expired") {
        toast.error("The sign-in request expired. Start again.");
        dropFlow();
        return;
      }
      const flowId = flow!.flowId;
      accountsApi.ssoAccounts(flowId).then(
        (list) => mounted.current && heldFlow.current === flowId && keepAssignments(list),
        (err) => mounted.current && toast.error(errorMessage(err)),
      );
    },
    onError: (err) => {
      toast.error(errorMessage(err));
      dropFlow();
    },
  });

  const start = useCommand(accountsApi.ssoStart);
  const check = useCommand(accountsApi.ssoAccounts, {
    onSuccess: (list) => {
      keepAssignments(list);
      if (list.length === 0) toast.info("Still no account assignments for this user.");
    },
  });
  const connected = {
    invalidates: [queryKeys.accounts, queryKeys.dashboard],
    success: "AWS account connected",
    errorToast: { duration: AWS_FAILURE_TOAST_MS },
  };
  const create = useCommand(accountsApi.create, { ...connected, onSuccess: onClose });
  const complete = useCommand(accountsApi.ssoComplete, {
    ...connected,
    onSuccess: () => {
      // The program took the flow: there is nothing left to cancel.
      heldFlow.current = null;
      onClose();
    },
  });
  const busy = start.busy || create.busy || complete.busy;

  const startSignIn = async () => {
    const started = await start.run(form.startUrl.trim(), form.ssoRegion.trim());
    if (!started) return;
    if (!mounted.current) {
      // Closed while the program was starting it: nobody will follow this flow.
      cancelFlow(started.flowId);
      return;
    }
    holdFlow(started);
    setStep(2);
  };

  const signInAgain = () => {
    dropFlow();
    setAssignments(null);
    setChosenAccount("");
    setChosenRole("");
    setStep(1);
  };

  const connect = () => {
    if (!workspaceId) return;
    if (form.method !== "sso") return create.run(createAccountInput(form, workspaceId));
    if (!flow || !chosenAccount || !chosenRole) return;
    return complete.run(ssoCompleteInput(form, flow.flowId, workspaceId, chosenAccount, chosenRole));
  };

  const ready = detailsReady(form, workspaceId);
  const chosen = assignments?.find((a) => a.accountId === chosenAccount);

  let forward: ReactNode;
  if (step === 0) forward = <Button onClick={() => setStep(1)}>Continue</Button>;
  else if (step === 1 && form.method === "sso") {
    forward = (
      <Button disabled={!ready} loading={busy} onClick={() => void startSignIn()}>
        {!busy && <ExternalLink aria-hidden />} Sign in with browser
      </Button>
    );
  } else if (step === 1) {
    forward = (
      <Button disabled={!ready} onClick={() => setStep(2)}>
        Continue
      </Button>
    );
  } else {
    const ssoReady =
      form.method !== "sso" || (flow !== null && assignments !== null && !!chosenAccount && !!chosenRole);
    forward = (
      <Button disabled={!ssoReady} loading={busy} onClick={() => void connect()}>
        Connect &amp; verify
      </Button>
    );
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-w-2xl">
        <DialogHeader>
          <DialogTitle>Connect an AWS account</DialogTitle>
          <DialogDescription>
            Administrative access is needed to create IAM users and policies. Prefer IAM Identity Center or temporary
            credentials.
          </DialogDescription>
        </DialogHeader>
        <StepIndicator steps={STEPS} current={step} />

        {step === 0 && (
          <RadioGroup
            aria-label="Sign-in method"
            className="sm:grid-cols-2"
            value={form.method}
            onValueChange={(v) => set("method", v as Method)}
          >
            {METHODS.map((m) => (
              <RadioCard key={m.value} value={m.value} aria-label={m.title}>
                <span className="flex w-full items-center justify-between gap-2 font-medium">
                  {m.title}
                  {m.badge}
                </span>
                <span className="text-sm text-muted-foreground">{m.text}</span>
              </RadioCard>
            ))}
          </RadioGroup>
        )}

        {step === 1 && (
          <DetailsStep
            form={form}
            set={set}
            workspaceId={workspaceId}
            workspaceOptions={(workspaces.data ?? []).map((w) => ({ value: w.id, label: w.name }))}
            profiles={profiles}
          />
        )}

        {step === 2 && form.method !== "sso" && (
          <Alert variant="info" title="Ready to connect">
            The app will call <code className="font-mono">sts:GetCallerIdentity</code> to verify the identity and then
            probe the permissions it needs. Permissions are reported per feature; a successful sign-in does not imply
            administrator access.
          </Alert>
        )}

        {step === 2 && form.method === "sso" && assignments === null && (
          <div className="flex flex-col gap-2 rounded-lg border p-4 text-sm">
            <div className="flex items-center gap-2 font-medium">
              <Loader2 className="size-4 animate-spin" aria-hidden /> Waiting for approval in your browser
            </div>
            {flow && (
              <>
                <p>
                  A browser window was opened. Confirm the code <code className="font-mono">{flow.userCode}</code> and
                  sign in. If the browser did not open, visit:
                </p>
                <p className="break-all font-mono text-xs" data-selectable data-testid="verification-address">
                  {flow.verificationUriComplete || flow.verificationUri}
                </p>
              </>
            )}
            {flow && polling && <p className="text-muted-foreground">Checking every few seconds…</p>}
          </div>
        )}

        {step === 2 && form.method === "sso" && assignments !== null && assignments.length === 0 && (
          <Alert variant="warning" title="Signed in, but this user has no AWS account access yet.">
            <p>
              The access portal lists only accounts the user is assigned to. In the IAM Identity Center console open{" "}
              <em>AWS accounts</em>, select the account, choose <em>Assign users or groups</em>, pick this user and a
              permission set with administrator access (for example{" "}
              <code className="font-mono">AdministratorAccess</code>). Assignments take up to a minute to appear.
            </p>
            <div className="mt-2 flex gap-2">
              <Button size="sm" loading={check.busy} onClick={() => flow && void check.run(flow.flowId)}>
                Check again
              </Button>
              <Button size="sm" variant="outline" onClick={signInAgain}>
                Sign in again
              </Button>
            </div>
          </Alert>
        )}

        {step === 2 && form.method === "sso" && assignments !== null && assignments.length > 0 && (
          <div className="flex flex-col gap-4">
            <Field label="AWS account">
              <Select
                label="AWS account"
                className="w-full"
                value={chosenAccount}
                onValueChange={(id) => {
                  setChosenAccount(id);
                  setChosenRole(assignments.find((a) => a.accountId === id)?.roles[0] ?? "");
                }}
                options={assignments.map((a) => ({
                  value: a.accountId,
                  label: `${a.accountName || a.accountId} (${a.accountId})`,
                }))}
              />
            </Field>
            <Field label="Permission set / role">
              <Select
                label="Permission set / role"
                className="w-full"
                value={chosenRole}
                onValueChange={setChosenRole}
                options={(chosen?.roles ?? []).map((r) => ({ value: r, label: r }))}
              />
              {chosen && chosen.roles.length === 0 && (
                <p className="text-sm text-warning">No permission set is assigned to this user for this account.</p>
              )}
            </Field>
          </div>
        )}

        <DialogFooter className="items-center justify-between">
          <div className="flex items-center gap-2 text-sm">
            {form.method === "access_key" && (
              <>
                <ShieldAlert className="size-4 text-warning" aria-hidden /> Long-lived keys increase blast radius.
              </>
            )}
          </div>
          <div className="flex gap-2">
            {step >= 1 && !flow && (
              <Button variant="outline" onClick={() => setStep(step - 1)}>
                Back
              </Button>
            )}
            {forward}
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function Field({ label, id, children }: { label: string; id?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      {children}
    </div>
  );
}

function DetailsStep({
  form,
  set,
  workspaceId,
  workspaceOptions,
  profiles,
}: {
  form: WizardForm;
  set: <K extends keyof WizardForm>(key: K, value: WizardForm[K]) => void;
  workspaceId: string | undefined;
  workspaceOptions: { value: string; label: string }[];
  profiles: UseQueryResult<AwsProfileEntry[]>;
}) {
  const id = useId();
  const ids = {
    name: `${id}-name`,
    region: `${id}-region`,
    startUrl: `${id}-start`,
    ssoRegion: `${id}-sso-region`,
    profile: `${id}-profile`,
    keyId: `${id}-key`,
    secret: `${id}-secret`,
    token: `${id}-token`,
    roleArn: `${id}-role`,
    externalId: `${id}-external`,
    sessionName: `${id}-session`,
    mfaSerial: `${id}-mfa-serial`,
    mfaCode: `${id}-mfa-code`,
    notes: `${id}-notes`,
  };
  const profileLabel = form.method === "assume_role" ? "Base profile" : "Profile";
  const profileList = profiles.data ?? [];

  return (
    <div className="flex flex-col gap-4">
      <Field label="Workspace">
        <Select
          label="Workspace"
          className="w-full"
          value={workspaceId ?? ""}
          onValueChange={(v) => set("workspaceId", v)}
          options={workspaceOptions}
          placeholder="Choose a workspace"
        />
      </Field>
      <Field label="Display name" id={ids.name}>
        <Input
          id={ids.name}
          placeholder="Acme production"
          value={form.displayName}
          onChange={(e) => set("displayName", e.target.value)}
        />
      </Field>
      <Field label="Default region" id={ids.region}>
        <RegionPicker id={ids.region} label="Default region" value={form.region} onChange={(v) => set("region", v)} />
      </Field>

      {form.method === "sso" && (
        <>
          <Field label="Start URL" id={ids.startUrl}>
            <Input
              id={ids.startUrl}
              placeholder="https://my-company.awsapps.com/start"
              value={form.startUrl}
              onChange={(e) => set("startUrl", e.target.value)}
            />
          </Field>
          <Field label="Identity Center region" id={ids.ssoRegion}>
            <RegionPicker
              id={ids.ssoRegion}
              label="Identity Center region"
              value={form.ssoRegion}
              onChange={(v) => set("ssoRegion", v)}
            />
          </Field>
        </>
      )}

      {form.method === "assume_role" && (
        <Field label="Base credentials">
          <RadioGroup
            aria-label="Base credentials"
            className="flex gap-4"
            value={form.roleBase}
            onValueChange={(v) => set("roleBase", v as RoleBase)}
          >
            {(
              [
                ["profile", "Named profile"],
                ["access_key", "Access key"],
              ] as const
            ).map(([value, label]) => (
              <label key={value} className="flex items-center gap-2 text-sm">
                <Radio value={value} aria-label={label} /> {label}
              </label>
            ))}
          </RadioGroup>
        </Field>
      )}

      {usesProfile(form) && (
        <Field label={profileLabel} id={profileList.length > 0 ? undefined : ids.profile}>
          {profiles.isPending ? (
            <Loader2 className="size-4 animate-spin text-muted-foreground" aria-label="Loading profiles" />
          ) : profileList.length > 0 ? (
            <Select
              label={profileLabel}
              className="w-full"
              value={form.profileName}
              onValueChange={(name) => {
                set("profileName", name);
                const region = profileList.find((p) => p.name === name)?.region;
                if (region) set("region", region);
              }}
              options={profileList.map((p) => ({
                value: p.name,
                label: p.name,
                hint: `· ${p.kind}${p.region ? ` · ${p.region}` : ""}`,
              }))}
              placeholder="Choose a profile"
            />
          ) : (
            <Input
              id={ids.profile}
              placeholder="No profiles found in ~/.aws — type a name"
              value={form.profileName}
              onChange={(e) => set("profileName", e.target.value)}
            />
          )}
        </Field>
      )}

      {usesAccessKey(form) && (
        <>
          <Alert variant="warning" title="Use with care">
            Never enter root account keys. Prefer a dedicated IAM user limited to the provisioning permissions listed in
            AWS_PERMISSIONS.md. The secret is stored only in the encrypted vault.
          </Alert>
          <Field label="Access key ID" id={ids.keyId}>
            <Input
              id={ids.keyId}
              placeholder="AKIA…"
              value={form.accessKeyId}
              onChange={(e) => set("accessKeyId", e.target.value)}
            />
          </Field>
          <Field label="Secret access key" id={ids.secret}>
            <Input
              id={ids.secret}
              type="password"
              autoComplete="off"
              value={form.secretAccessKey}
              onChange={(e) => set("secretAccessKey", e.target.value)}
            />
          </Field>
          <Field label="Session token (temporary credentials only)" id={ids.token}>
            <Input
              id={ids.token}
              type="password"
              autoComplete="off"
              value={form.sessionToken}
              onChange={(e) => set("sessionToken", e.target.value)}
            />
          </Field>
        </>
      )}

      {form.method === "assume_role" && (
        <>
          <Field label="Role ARN" id={ids.roleArn}>
            <Input
              id={ids.roleArn}
              placeholder="arn:aws:iam::123456789012:role/AdminRole"
              value={form.roleArn}
              onChange={(e) => set("roleArn", e.target.value)}
            />
          </Field>
          <Field label="External ID (optional)" id={ids.externalId}>
            <Input id={ids.externalId} value={form.externalId} onChange={(e) => set("externalId", e.target.value)} />
          </Field>
          <Field label="Session name (optional)" id={ids.sessionName}>
            <Input id={ids.sessionName} value={form.sessionName} onChange={(e) => set("sessionName", e.target.value)} />
          </Field>
          <Field label="MFA device ARN (optional)" id={ids.mfaSerial}>
            <Input
              id={ids.mfaSerial}
              placeholder="arn:aws:iam::123456789012:mfa/user"
              value={form.mfaSerial}
              onChange={(e) => set("mfaSerial", e.target.value)}
            />
          </Field>
          {asksMfaCode(form) && (
            <Field label="MFA code" id={ids.mfaCode}>
              <Input
                id={ids.mfaCode}
                inputMode="numeric"
                value={form.mfaCode}
                onChange={(e) => set("mfaCode", e.target.value)}
              />
            </Field>
          )}
        </>
      )}

      <Field label="Notes (optional)" id={ids.notes}>
        <Textarea
          id={ids.notes}
          rows={2}
          className="min-h-0"
          value={form.notes}
          onChange={(e) => set("notes", e.target.value)}
        />
      </Field>
    </div>
  );
}
