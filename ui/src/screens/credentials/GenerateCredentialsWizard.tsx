// The new-credential wizard: seven gated steps that gather one provisioning request, then the
// new key with its secret fields.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { AlertTriangle, CheckCircle2, ChevronLeft, ChevronRight, KeyRound, Radar } from "lucide-react";
import { useId, useRef, useState, type ReactNode } from "react";
import { Link, useLocation } from "react-router";
import { toast } from "sonner";
import { PageHeader } from "@/components/page";
import { BreakableId } from "@/components/arn";
import { AccountStatusBadge, StepIndicator } from "@/components/status";
import { Alert } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Select } from "@/components/ui/controls";
import { Input, Label, Textarea } from "@/components/ui/input";
import { bucketsApi, credentialsApi, policyApi } from "@/lib/api";
import { cn } from "@/lib/cn";
import { errorMessage } from "@/lib/errors";
import { invalidate, queryKeys, useAccounts, useBuckets, useSettings, useWorkspaces } from "@/lib/query";
import type { AwsAccount, CredentialWire, PolicyConfig, ProvisionRequest } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { BucketScopeEditor } from "./BucketScopeEditor";
import { AccessKeyIdField, SecretField } from "./KeyFields";
import { PermissionsEditor } from "./PermissionsEditor";
import { CapabilityList, CodeBlock, EffectivePermissionsNote } from "./PolicyPieces";
import { defaultPolicyConfig, hasBucket, toggleBucket } from "./policyConfig";
import { RestrictionsEditor } from "./RestrictionsEditor";
import {
  buildProvisionRequest,
  canContinue,
  detailsIssue,
  effectiveAccountId,
  effectiveRotationDays,
  emptyDetails,
  findLeftRecord,
  LAST_STEP,
  MAX_BUCKET_CHIPS,
  previewWanted,
  readEntry,
  ROTATION_CHOICES,
  Step,
  userNamePreview,
  WIZARD_STEPS,
  type Details,
} from "./wizard";

const DISCOVER_ERROR_MS = 8000;
const CREATE_ERROR_MS = 12000;
const POLICY_LIMIT = 6144;

/** A failed creation: its message, and the record it left behind when there is one. */
type Failure = { message: string; leftId: string | null };

export function GenerateCredentialsWizard() {
  const location = useLocation();
  const client = useQueryClient();
  // The opening link is read once: the page's own state takes over from there.
  const [entry] = useState(() => readEntry(location.state));
  const [step, setStep] = useState<number>(Step.Account);
  const [chosenAccount, setChosenAccount] = useState(entry.accountPk ?? "");
  const [config, setConfig] = useState<PolicyConfig>(() => defaultPolicyConfig(entry.bucket));
  const [details, setDetails] = useState<Details>(emptyDetails);
  const [rotationDays, setRotationDays] = useState<number | null>(null);
  const [boundaryArn, setBoundaryArn] = useState("");
  const [result, setResult] = useState<CredentialWire | null>(null);
  const [failure, setFailure] = useState<Failure | null>(null);

  const accounts = useAccounts();
  const workspaces = useWorkspaces();
  const settings = useSettings();
  const accountId = effectiveAccountId(chosenAccount, accounts.data);
  const account = accounts.data?.find((a) => a.id === accountId);
  const connected = account?.status === "connected";
  const buckets = useBuckets(accountId || null);
  const rotation = effectiveRotationDays(rotationDays, settings.data);

  const boundaries = useQuery({
    queryKey: queryKeys.boundaries(accountId),
    queryFn: () => policyApi.boundaries(accountId),
    enabled: step === Step.Restrictions && connected,
    retry: false,
  });
  const preview = useQuery({
    queryKey: queryKeys.policyPreview(config),
    queryFn: () => policyApi.preview(config),
    enabled: previewWanted(step, config),
    retry: false,
  });

  const discover = useCommand(() => bucketsApi.discover(accountId), {
    invalidates: [queryKeys.buckets],
    success: (found) => `Found ${found.length} buckets`,
    errorToast: { duration: DISCOVER_ERROR_MS },
  });

  // What was listed before the request, to tell a record the failed request left behind from
  // the ones that were there already.
  const known = useRef<{ ids: Set<string> | null; sentAt: number }>({ ids: null, sentAt: 0 });
  const listCredentials = () =>
    client.fetchQuery({ queryKey: queryKeys.credentials, queryFn: credentialsApi.list, staleTime: 0 });

  const create = useCommand(
    async (request: ProvisionRequest) => {
      known.current = { ids: null, sentAt: Date.now() };
      try {
        known.current.ids = new Set((await listCredentials()).map((c) => c.id));
      } catch {
        // Without the list, the record is recognised by its creation time.
      }
      return credentialsApi.provision(request);
    },
    {
      invalidates: [queryKeys.credentials, queryKeys.dashboard],
      success: "Credentials created and stored in the vault",
      onSuccess: (created) => {
        setFailure(null);
        setResult(created);
      },
      onError: (err, request) => {
        const message = errorMessage(err);
        toast.error(message, { duration: CREATE_ERROR_MS });
        setFailure({ message, leftId: null });
        // A partly created record may exist: refresh the list and look for it, so the way on is
        // its own page (where provisioning resumes) and not a second record.
        void invalidate(client, queryKeys.credentials)
          .then(listCredentials)
          .then((after) => {
            const left = findLeftRecord(after, request, known.current.ids, known.current.sentAt);
            if (left) setFailure({ message, leftId: left.id });
          })
          .catch(() => undefined);
      },
    },
  );

  const state = { account, config, details, previewReady: preview.isSuccess };
  const createBlocked = failure?.leftId != null;
  const startCreate = () => {
    if (!account || createBlocked) return;
    void create.run(buildProvisionRequest({ account, details, config, boundaryArn, rotationDays: rotation }));
  };

  let body: ReactNode;
  if (result) body = <ResultView credential={result} />;
  else if (step === Step.Account)
    body = (
      <AccountStep
        accounts={accounts.data ?? []}
        account={account}
        accountId={accountId}
        workspaceName={workspaces.data?.find((w) => w.id === account?.workspaceId)?.name}
        onChoose={setChosenAccount}
      />
    );
  else if (step === Step.Bucket)
    body = (
      <div className="flex flex-col gap-4">
        <div className="flex items-start justify-between gap-4">
          <div className="flex flex-col gap-1">
            <Label>Buckets</Label>
            <p className="text-xs text-muted-foreground">
              Pick discovered buckets or type a name if discovery is not permitted. Prefixes limit access to part of a
              bucket.
            </p>
          </div>
          <Button variant="outline" size="sm" loading={discover.busy} onClick={() => void discover.run()}>
            {!discover.busy && <Radar aria-hidden />} Discover
          </Button>
        </div>
        {(buckets.data?.length ?? 0) > 0 && (
          <div className="flex flex-wrap gap-2" data-testid="bucket-chips">
            {buckets.data!.slice(0, MAX_BUCKET_CHIPS).map((b) => {
              const on = hasBucket(config, b.name);
              return (
                <button
                  key={`${b.accountPk}/${b.name}`}
                  type="button"
                  aria-pressed={on}
                  onClick={() => setConfig(toggleBucket(config, b.name))}
                  className={cn(
                    "inline-flex items-center gap-1.5 rounded-full border px-3 py-1 font-mono text-xs transition-colors hover:bg-accent",
                    on && "border-primary bg-primary/15 text-foreground",
                  )}
                >
                  {b.name}
                  {b.region && <span className="text-[10px] text-muted-foreground">{b.region}</span>}
                </button>
              );
            })}
          </div>
        )}
        <BucketScopeEditor config={config} suggestions={(buckets.data ?? []).map((b) => b.name)} onChange={setConfig} />
        {config.buckets.length > 1 && (
          <Alert variant="info">
            Multiple buckets will share this IAM user. Prefer one credential per application so changing one doesn't
            affect another.
          </Alert>
        )}
      </div>
    );
  else if (step === Step.Name)
    body = (
      <DetailsStep
        details={details}
        onChange={setDetails}
        rotation={rotation}
        onRotation={(days) => setRotationDays(days)}
      />
    );
  else if (step === Step.Permissions) body = <PermissionsEditor config={config} onChange={setConfig} />;
  else if (step === Step.Restrictions)
    body = (
      <RestrictionsEditor
        config={config}
        onChange={setConfig}
        boundaries={boundaries.isError ? null : (boundaries.data ?? [])}
        boundaryArn={boundaryArn}
        onBoundaryChange={setBoundaryArn}
      />
    );
  else if (step === Step.Preview) {
    if (preview.isError)
      body = (
        <Alert variant="destructive" title="Policy cannot be generated">
          {errorMessage(preview.error)}
        </Alert>
      );
    else if (preview.isSuccess)
      body = (
        <div className="flex flex-col gap-4">
          <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
            <div className="flex min-w-0 flex-col gap-2">
              <Label>IAM policy document (sent to AWS exactly as shown)</Label>
              <CodeBlock text={preview.data.documentPretty} maxHeight="24rem" />
              <p className="text-xs text-muted-foreground" data-testid="policy-size">
                {preview.data.sizeChars} / {POLICY_LIMIT} characters
              </p>
            </div>
            <div className="flex min-w-0 flex-col gap-2">
              <Label>Effective capabilities</Label>
              <CapabilityList items={preview.data.capabilities} />
              {preview.data.warnings.map((w, i) => (
                <Alert key={i} variant="warning">
                  {w}
                </Alert>
              ))}
              {boundaryArn.trim() !== "" && (
                <p className="text-sm">
                  Permission boundary: <span className="font-mono text-xs">{boundaryArn.trim()}</span>
                </p>
              )}
            </div>
          </div>
          <EffectivePermissionsNote />
        </div>
      );
    else body = <p className="text-sm text-muted-foreground">Building preview…</p>;
  } else
    body = (
      <div className="flex flex-col gap-4">
        <h2 className="font-semibold">Ready to create</h2>
        <ol className="flex list-decimal flex-col gap-1 pl-5 text-sm">
          <li>Verify the administrative session (STS GetCallerIdentity, account must match).</li>
          <li>
            Create IAM user <span className="font-mono">{userNamePreview(details.name)}</span> with ownership tags and
            no console password.
          </li>
          <li>Create the dedicated managed policy and attach it.</li>
          <li>Create an access key and encrypt the secret into the vault; verify it can be read back.</li>
        </ol>
        <Alert variant="info">
          AWS operations are not transactional. If a step fails, the record is kept with its progress so you can retry
          (without creating duplicates) or clean up from the credential page. If the secret cannot be stored, the key is
          deactivated immediately.
        </Alert>
        {failure && <CreationFailed failure={failure} />}
      </div>
    );

  return (
    <>
      <PageHeader
        title="Generate bucket-scoped credentials"
        description="Creates a dedicated IAM user, a least-privilege managed policy and an access key. The secret is encrypted into the vault immediately."
        actions={
          <Button variant="outline" asChild>
            <Link to="/credentials">Cancel</Link>
          </Button>
        }
      />
      <div className="flex flex-col gap-4">
        <StepIndicator steps={WIZARD_STEPS} current={result ? LAST_STEP : step} />
        <Card className="p-5" data-testid="wizard-step">
          {body}
        </Card>
        {!result && (
          <div className="flex items-center justify-between gap-4">
            <div className="text-sm text-warning">
              {step === LAST_STEP && account?.isRootIdentity && (
                <span className="inline-flex items-center gap-2">
                  <AlertTriangle className="size-4" aria-hidden /> Creating resources with the root user is strongly
                  discouraged.
                </span>
              )}
            </div>
            <div className="flex gap-2">
              <Button
                variant="outline"
                disabled={step === Step.Account || create.busy}
                onClick={() => setStep(step - 1)}
              >
                <ChevronLeft aria-hidden /> Back
              </Button>
              {step < LAST_STEP ? (
                <Button disabled={!canContinue(step, state)} onClick={() => setStep(step + 1)}>
                  Continue <ChevronRight aria-hidden />
                </Button>
              ) : (
                <Button loading={create.busy} disabled={!account || createBlocked} onClick={startCreate}>
                  {!create.busy && <KeyRound aria-hidden />} Create IAM user &amp; key
                </Button>
              )}
            </div>
          </div>
        )}
      </div>
    </>
  );
}

function CreationFailed({ failure }: { failure: Failure }) {
  if (!failure.leftId) {
    return (
      <Alert variant="destructive" title="Creation failed">
        {failure.message} — open the credential list to retry or clean up.
      </Alert>
    );
  }
  return (
    <Alert variant="destructive" title="Creation failed">
      <div className="flex flex-col items-start gap-2">
        <span>
          {failure.message} — the credential was kept with its progress. Resume or clean it up from its page; creating
          it again here would make a second IAM user.
        </span>
        <Button size="sm" variant="outline" asChild>
          <Link to={`/credentials/${failure.leftId}`}>Open credential</Link>
        </Button>
      </div>
    </Alert>
  );
}

function accountOption(a: AwsAccount) {
  return { value: a.id, label: a.accountId ? `${a.displayName} (${a.accountId})` : a.displayName };
}

function AccountStep({
  accounts,
  account,
  accountId,
  workspaceName,
  onChoose,
}: {
  accounts: AwsAccount[];
  account: AwsAccount | undefined;
  accountId: string;
  workspaceName: string | undefined;
  onChoose: (id: string) => void;
}) {
  const denied = account?.permissionChecks?.some((c) => c.action === "iam:CreateUser" && c.decision === "denied");
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-col gap-2">
        <Label>AWS account</Label>
        <Select
          label="AWS account"
          value={accountId || undefined}
          onValueChange={onChoose}
          options={accounts.map(accountOption)}
          placeholder="Choose an account"
          className="max-w-md"
        />
      </div>
      {account && (
        <div className="flex flex-col gap-1 rounded-lg border p-3" data-testid="account-summary">
          <div className="flex flex-wrap items-center gap-2">
            <span className="font-medium">{account.displayName}</span>
            <AccountStatusBadge status={account.status} />
            {account.isRootIdentity && <Badge variant="destructive">root</Badge>}
          </div>
          <p className="text-xs text-muted-foreground" data-selectable>
            {[workspaceName, account.accountId ?? "unknown account", account.region, account.callerArn]
              .filter((part) => part)
              .join(" · ")}
          </p>
        </div>
      )}
      {account && account.status !== "connected" && (
        <Alert variant="warning">
          Connect this account first from the{" "}
          <Link to="/accounts" className="underline">
            AWS Accounts
          </Link>{" "}
          page.
        </Alert>
      )}
      {account?.status === "connected" && denied && (
        <Alert variant="destructive">
          The permission probe reported iam:CreateUser as denied for this identity. Creation will likely fail.
        </Alert>
      )}
      {accounts.length === 0 && (
        <Alert variant="info">
          No AWS accounts yet.{" "}
          <Link to="/accounts" className="underline">
            Connect one
          </Link>{" "}
          to continue.
        </Alert>
      )}
    </div>
  );
}

function DetailsStep({
  details,
  onChange,
  rotation,
  onRotation,
}: {
  details: Details;
  onChange: (details: Details) => void;
  rotation: number;
  onRotation: (days: number) => void;
}) {
  const ids = {
    name: useId(),
    purpose: useId(),
    application: useId(),
    owner: useId(),
    description: useId(),
  };
  const issue = details.name === "" ? undefined : detailsIssue(details);
  const set = (field: keyof Details) => (value: string) => onChange({ ...details, [field]: value });
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
      <div className="flex flex-col gap-2">
        <Label htmlFor={ids.name}>Credential name</Label>
        <Input
          id={ids.name}
          className="font-mono"
          autoFocus
          placeholder="production-media-uploader"
          value={details.name}
          aria-invalid={issue ? true : undefined}
          onChange={(e) => set("name")(e.target.value)}
        />
        <p className="text-xs text-muted-foreground">
          Used to derive the IAM user and policy names (a random suffix is appended).
        </p>
        {issue && <p className="text-xs text-destructive">{issue}</p>}
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor={ids.purpose}>Purpose</Label>
        <Input
          id={ids.purpose}
          placeholder="Upload user avatars from the web app"
          value={details.purpose}
          onChange={(e) => set("purpose")(e.target.value)}
        />
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor={ids.application}>Application / project</Label>
        <Input
          id={ids.application}
          placeholder="acme-web"
          value={details.application}
          onChange={(e) => set("application")(e.target.value)}
        />
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor={ids.owner}>Owner</Label>
        <Input
          id={ids.owner}
          placeholder="platform-team"
          value={details.owner}
          onChange={(e) => set("owner")(e.target.value)}
        />
      </div>
      <div className="flex flex-col gap-2">
        <Label>Environment</Label>
        <Select
          label="Environment"
          value={details.environment}
          onValueChange={(v) => set("environment")(v)}
          options={[
            { value: "development", label: "Development" },
            { value: "staging", label: "Staging" },
            { value: "production", label: "Production" },
          ]}
        />
      </div>
      <div className="flex flex-col gap-2">
        <Label>Rotation reminder</Label>
        <Select
          label="Rotation reminder"
          value={String(rotation)}
          onValueChange={(v) => onRotation(Number(v))}
          options={ROTATION_CHOICES.map((d) => ({ value: String(d), label: d === 0 ? "None" : `Every ${d} days` }))}
        />
      </div>
      <div className="flex flex-col gap-2 md:col-span-2">
        <Label htmlFor={ids.description}>Description (optional)</Label>
        <Textarea
          id={ids.description}
          rows={2}
          value={details.description}
          onChange={(e) => set("description")(e.target.value)}
        />
      </div>
    </div>
  );
}

function ResultView({ credential }: { credential: CredentialWire }) {
  const key = credential.keys.find((k) => k.secretAvailable) ?? credential.keys[0];
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-2 text-lg font-semibold">
        <CheckCircle2 className="size-6 text-success" aria-hidden /> Credentials created
      </div>
      <dl className="grid grid-cols-[max-content_minmax(0,1fr)] items-center gap-x-6 gap-y-3 text-sm">
        <dt className="text-muted-foreground">IAM user</dt>
        <dd className="font-mono text-xs" data-selectable>
          <BreakableId text={credential.userArn ?? credential.userName} />
        </dd>
        <dt className="text-muted-foreground">Policy</dt>
        <dd className="font-mono text-xs" data-selectable>
          <BreakableId text={credential.policyArn ?? credential.policyName} />
        </dd>
        {key && (
          <>
            <dt className="text-muted-foreground">Access key ID</dt>
            <dd>
              <AccessKeyIdField keyId={key.id} accessKeyId={key.accessKeyId} />
            </dd>
            <dt className="text-muted-foreground">Secret access key</dt>
            <dd>
              <SecretField keyId={key.id} secretAvailable={key.secretAvailable} />
            </dd>
          </>
        )}
      </dl>
      <Alert variant="success">
        The secret is stored encrypted in the vault. You can reveal, copy or export it any time the vault is unlocked.
      </Alert>
      <div className="flex gap-2">
        <Button asChild>
          <Link to={`/credentials/${credential.id}`}>
            <KeyRound aria-hidden /> Open credential
          </Link>
        </Button>
        <Button variant="outline" asChild>
          <Link to="/credentials">Back to list</Link>
        </Button>
      </div>
    </div>
  );
}
