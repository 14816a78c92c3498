// AWS accounts: the connected identities, their connection state and the
// permission probe, with connect, re-verify, sign-in again, edit, disconnect
// and remove.
import { useQueryClient } from "@tanstack/react-query";
import {
  Check,
  CircleHelp,
  Cloud,
  MoreHorizontal,
  Pencil,
  Plug,
  Plus,
  RefreshCw,
  ShieldAlert,
  Trash2,
  Unplug,
  X,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { EmptyState, ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { AccountStatusBadge } from "@/components/status";
import { Alert } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Menu, MenuContent, MenuItem, MenuSeparator, MenuTrigger } from "@/components/ui/controls";
import { cn } from "@/lib/cn";
import { accountsApi } from "@/lib/api";
import { errorMessage } from "@/lib/errors";
import { relativeTime } from "@/lib/format";
import { invalidate, queryKeys, useAccounts, usePermissionRequirements, useWorkspaces } from "@/lib/query";
import { useBusyIds } from "@/lib/useBusyIds";
import { useCommand } from "@/lib/useCommand";
import type { AwsAccount, PermissionDecision, Workspace } from "@/lib/types";
import { NO_COLOUR, callsForSignIn, methodSummary, needsMfaCode, rollUp } from "./accounts";
import { ConnectWizard } from "./ConnectWizard";
import { EditAccountDialog, MfaDialog, SignInAgainDialog } from "./AccountDialogs";

const AWS_FAILURE_TOAST_MS = 8000;

export function AccountsPage() {
  const client = useQueryClient();
  const accounts = useAccounts();
  const workspaces = useWorkspaces();
  const [wizardOpen, setWizardOpen] = useState(false);
  const [editing, setEditing] = useState<AwsAccount | null>(null);
  const [removing, setRemoving] = useState<AwsAccount | null>(null);
  const [mfaFor, setMfaFor] = useState<AwsAccount | null>(null);
  const [panelFor, setPanelFor] = useState<string | null>(null);
  const [signingIn, setSigningIn] = useState<AwsAccount | null>(null);
  const disconnect = useCommand(accountsApi.disconnect, { invalidates: [queryKeys.accounts] });
  const remove = useCommand(accountsApi.remove, { invalidates: "all", success: "Account removed from this app" });
  // One mark per account, kept here rather than in one command's busy flag: several connections
  // may run at once, and each must clear only its own.
  const connecting = useBusyIds();

  // The hint that a workspace is missing is given once per visit, not on every refetch.
  const warnedNoWorkspace = useRef(false);
  const noWorkspace = workspaces.data !== undefined && workspaces.data.length === 0;
  useEffect(() => {
    if (!noWorkspace || warnedNoWorkspace.current) return;
    warnedNoWorkspace.current = true;
    toast.info("Create a workspace before connecting an account.");
  }, [noWorkspace]);

  const connect = async (account: AwsAccount) => {
    if (needsMfaCode(account)) {
      setMfaFor(account);
      return;
    }
    try {
      await connecting.run(account.id, true, () => accountsApi.connect(account.id, null));
      toast.success(`Connected to ${account.displayName}`);
    } catch (err) {
      const message = errorMessage(err);
      if (callsForSignIn(account, message)) setSigningIn(account);
      toast.error(message, { duration: AWS_FAILURE_TOAST_MS });
    } finally {
      void invalidate(client, queryKeys.accounts, queryKeys.dashboard);
    }
  };

  const connectButton = (
    <Button disabled={workspaces.data === undefined || noWorkspace} onClick={() => setWizardOpen(true)}>
      <Plus aria-hidden /> Connect account
    </Button>
  );

  let body;
  if (accounts.isPending) body = <ListSkeleton />;
  else if (accounts.isError) body = <ErrorState error={accounts.error} onRetry={() => void accounts.refetch()} />;
  else if (accounts.data.length === 0) {
    body = (
      <EmptyState
        icon={Cloud}
        title="No AWS accounts connected"
        description="Connect with IAM Identity Center, a named profile, AssumeRole or an access key."
        action={connectButton}
      />
    );
  } else {
    body = (
      <div className="flex flex-col gap-3">
        {accounts.data.map((account) => (
          <div key={account.id} className="flex flex-col gap-2">
            <AccountCard
              account={account}
              workspace={workspaces.data?.find((w) => w.id === account.workspaceId)}
              busy={connecting.isBusy(account.id)}
              onConnect={() => void connect(account)}
              onTogglePanel={() => setPanelFor(panelFor === account.id ? null : account.id)}
              onEdit={() => setEditing(account)}
              onSignIn={() => setSigningIn(account)}
              onDisconnect={() => void disconnect.run(account.id)}
              onRemove={() => setRemoving(account)}
            />
            {panelFor === account.id && <PermissionPanel account={account} />}
          </div>
        ))}
      </div>
    );
  }

  return (
    <>
      <PageHeader
        title="AWS Accounts"
        description="Connected identities used to manage IAM resources. Removing an account here never deletes anything in AWS."
        actions={connectButton}
      />
      {body}
      {wizardOpen && <ConnectWizard onClose={() => setWizardOpen(false)} />}
      {editing && <EditAccountDialog account={editing} onClose={() => setEditing(null)} />}
      {mfaFor && <MfaDialog account={mfaFor} onClose={() => setMfaFor(null)} />}
      {signingIn && <SignInAgainDialog key={signingIn.id} account={signingIn} onClose={() => setSigningIn(null)} />}
      <ConfirmDialog
        open={removing !== null}
        onOpenChange={(open) => !open && setRemoving(null)}
        title={`Remove "${removing?.displayName ?? ""}" from the app?`}
        description="The stored connection details and any administrator secret are deleted from this computer. IAM users, policies and keys in AWS are not affected. Credentials generated through this account will show as orphaned until the account is reconnected."
        confirmLabel="Remove"
        variant="destructive"
        onConfirm={() => (removing ? remove.runOrThrow(removing.id) : Promise.resolve())}
      />
    </>
  );
}

function AccountCard({
  account,
  workspace,
  busy,
  onConnect,
  onTogglePanel,
  onEdit,
  onSignIn,
  onDisconnect,
  onRemove,
}: {
  account: AwsAccount;
  workspace: Workspace | undefined;
  busy: boolean;
  onConnect: () => void;
  onTogglePanel: () => void;
  onEdit: () => void;
  onSignIn: () => void;
  onDisconnect: () => void;
  onRemove: () => void;
}) {
  const connected = account.status === "connected";
  return (
    <Card className="flex items-start justify-between gap-4 p-4" data-testid="account-card">
      <div className="flex min-w-0 flex-col gap-1.5">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-medium">{account.displayName}</span>
          <AccountStatusBadge status={account.status} />
          {account.isRootIdentity && (
            <Badge variant="destructive">
              <ShieldAlert className="size-3" aria-hidden /> root user
            </Badge>
          )}
          {workspace && (
            <span className="flex items-center gap-1.5 text-xs text-muted-foreground">
              <span className="size-2 rounded-full" style={{ backgroundColor: workspace.color || NO_COLOUR }} />
              {workspace.name}
            </span>
          )}
        </div>
        <div className="flex flex-wrap gap-x-3 gap-y-1 text-xs text-muted-foreground">
          {account.accountId ? <span className="font-mono">{account.accountId}</span> : <span>account ID unknown</span>}
          {account.alias && <span>alias: {account.alias}</span>}
          <span>{methodSummary(account.authMethod)}</span>
          <span>{account.region}</span>
          <span>
            {account.lastConnectedAt ? `connected ${relativeTime(account.lastConnectedAt)}` : "never connected"}
          </span>
        </div>
        {account.callerArn && (
          <div className="break-all font-mono text-xs" data-selectable>
            {account.callerArn}
          </div>
        )}
        {account.statusMessage && (
          <Alert variant={connected ? "warning" : "destructive"} className="mt-1">
            {account.statusMessage}
          </Alert>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        {connected ? (
          <Button variant="outline" loading={busy} onClick={onConnect}>
            {!busy && <RefreshCw aria-hidden />} Re-verify
          </Button>
        ) : (
          <Button loading={busy} onClick={onConnect}>
            {!busy && <Plug aria-hidden />} Connect
          </Button>
        )}
        <Menu>
          <MenuTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label="Account actions">
              <MoreHorizontal />
            </Button>
          </MenuTrigger>
          <MenuContent>
            <MenuItem onSelect={onTogglePanel}>Permission checks</MenuItem>
            <MenuItem onSelect={onEdit}>
              <Pencil /> Edit
            </MenuItem>
            {account.authMethod.type === "sso" && <MenuItem onSelect={onSignIn}>Sign in again (SSO)</MenuItem>}
            <MenuItem onSelect={onDisconnect}>
              <Unplug /> Disconnect
            </MenuItem>
            <MenuSeparator />
            <MenuItem destructive onSelect={onRemove}>
              <Trash2 /> Remove from app
            </MenuItem>
          </MenuContent>
        </Menu>
      </div>
    </Card>
  );
}

function Verdict({ verdict, large }: { verdict: PermissionDecision; large?: boolean }) {
  const size = large ? "size-5" : "size-3.5";
  if (verdict === "allowed") return <Check className={cn(size, "text-success")} aria-label="allowed" />;
  if (verdict === "denied") return <X className={cn(size, "text-destructive")} aria-label="denied" />;
  return <CircleHelp className={cn(size, "text-muted-foreground")} aria-label="unknown" />;
}

function PermissionPanel({ account }: { account: AwsAccount }) {
  const requirements = usePermissionRequirements();
  const checks = account.permissionChecks ?? [];
  if (checks.length === 0) {
    return (
      <Card className="p-4 text-sm text-muted-foreground" data-testid="permission-panel">
        No permission probe has run for this identity yet.
      </Card>
    );
  }
  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="permission-panel">
      <p className="text-sm text-muted-foreground">
        Results of <code className="font-mono">iam:SimulatePrincipalPolicy</code> for the connected identity.
        &quot;Unknown&quot; means the simulation was not permitted; the operation may still succeed or fail at call
        time.
      </p>
      {requirements.isError && <ErrorState error={requirements.error} />}
      <div className="grid gap-3 md:grid-cols-2">
        {rollUp(requirements.data ?? [], checks).map((feature) => (
          <div
            key={feature.feature}
            className="flex flex-col gap-2 rounded-lg border p-3"
            data-testid="permission-feature"
          >
            <div className="flex items-center justify-between gap-2 font-medium">
              {feature.feature}
              <Verdict verdict={feature.verdict} large />
            </div>
            <ul className="flex flex-col gap-1">
              {feature.actions.map((a) => (
                <li key={a.action} className="flex items-center justify-between gap-2 font-mono text-xs">
                  {a.action}
                  <Verdict verdict={a.verdict} />
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
    </Card>
  );
}
