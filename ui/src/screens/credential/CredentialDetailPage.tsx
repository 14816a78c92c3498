// One managed credential: its statuses and problems, its details, scope, keys, verification
// and policy, and the start of every change made to it.
import { useQuery } from "@tanstack/react-query";
import { ArrowLeft, Eraser, KeyRound, MoreHorizontal, Pencil, RefreshCw, ShieldPlus, Trash2 } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { toast } from "sonner";
import { BreakableId } from "@/components/arn";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { CredentialStatusBadge, PolicyStateBadge } from "@/components/status";
import { Truncate } from "@/components/truncate";
import { Alert } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "@/components/ui/controls";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { credentialsApi, policyApi } from "@/lib/api";
import { errorMessage } from "@/lib/errors";
import { formatDateTime } from "@/lib/format";
import { invalidate, queryKeys, useAccounts, useCredential, useWorkspaces } from "@/lib/query";
import { credentialStatus } from "@/lib/status";
import type { AccessKey, CredentialWire } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { useQueryClient } from "@tanstack/react-query";
import { AccessKeyCard, showKeyTest, type KeyActions } from "./AccessKeyCard";
import { DeleteIamUserDialog } from "./DeleteIamUserDialog";
import { EditDetailsDialog } from "./EditDetailsDialog";
import { CapabilityList, CodeBlock, EffectivePermissionsNote } from "@/screens/credentials";
import { EditPermissionsDialog } from "./EditPermissionsDialog";
import { ExportDialog } from "./ExportDialog";
import { useKeyBusy } from "./keyBusy";
import { VerifyAccessCard } from "./panels";
import { RotateKeyDialog } from "./RotateKeyDialog";
import { detailAlerts, pageActions, prettyDocument, resumedToast, scopeDescription } from "./rules";

type OpenDialog = "details" | "permissions" | "rotate" | "deleteUser" | "cleanup" | "forget" | "adopt" | null;

export function CredentialDetailPage() {
  const { id = "" } = useParams();
  const credential = useCredential(id);
  if (credential.isPending && id !== "") return <ListSkeleton rows={6} />;
  if (credential.isError || !credential.data) {
    return <ErrorState error={credential.error ?? "Credential not found"} onRetry={() => void credential.refetch()} />;
  }
  return <CredentialDetail credential={credential.data} />;
}

function CredentialDetail({ credential: c }: { credential: CredentialWire }) {
  const client = useQueryClient();
  const navigate = useNavigate();
  const accounts = useAccounts();
  const workspaces = useWorkspaces();
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [exportKey, setExportKey] = useState<AccessKey | null>(null);
  const keyBusy = useKeyBusy();

  const account = accounts.data?.find((a) => a.id === c.accountPk);
  const workspace = workspaces.data?.find((w) => w.id === c.workspaceId);
  const hasAccount = account != null;
  const actions = pageActions(c, hasAccount);
  const alerts = detailAlerts(c, hasAccount);
  const preview = useQuery({
    queryKey: queryKeys.policyPreview(c.policyConfig),
    queryFn: () => policyApi.preview(c.policyConfig),
    retry: false,
  });

  const marked = [queryKeys.credential(c.id), queryKeys.credentials, queryKeys.dashboard];
  const mark = () => void invalidate(client, ...marked);
  const failedAndMarked = (duration: number) => (error: unknown) => {
    mark();
    toast.error(errorMessage(error), { duration });
  };
  const refresh = useCommand(credentialsApi.refresh, {
    invalidates: marked,
    success: "State refreshed from AWS",
    onError: failedAndMarked(8000),
  });
  const resume = useCommand(credentialsApi.resume, {
    invalidates: marked,
    success: resumedToast,
    onError: failedAndMarked(10000),
  });
  const cleanup = useCommand(credentialsApi.cleanup, {
    invalidates: marked,
    success: "Resources removed",
    errorToast: { duration: 8000 },
  });
  const forget = useCommand(credentialsApi.forgetLocal, {
    invalidates: [queryKeys.credentials],
    onSuccess: () => navigate("/credentials"),
  });
  const adopt = useCommand(credentialsApi.policyAdoptRemote, { invalidates: marked });
  // These three run on any key of the page; their own busy flags are ignored in favour of the
  // per-key state, so one key's action never shows as (or blocks) another's.
  const testKey = useCommand(credentialsApi.testKey, { onSuccess: showKeyTest });
  const setActive = useCommand(credentialsApi.setActive, {
    invalidates: marked,
    success: (_r, _keyId, active) => (active ? "Key activated" : "Key deactivated"),
    errorToast: { duration: 8000 },
  });
  const deleteKey = useCommand(credentialsApi.deleteKey, {
    invalidates: marked,
    success: "Key deleted",
    errorToast: { duration: 8000 },
  });
  const keyActions: KeyActions = {
    busyAction: keyBusy.busyAction,
    test: (key) => void keyBusy.run(key.id, "test", () => testKey.run(key.id)).catch(() => undefined),
    setActive: (key, active) =>
      keyBusy.run(key.id, active ? "activate" : "deactivate", () => setActive.runOrThrow(key.id, active)),
    remove: (key) => keyBusy.run(key.id, "delete", () => deleteKey.runOrThrow(key.id)),
    exportKey: setExportKey,
  };

  const closeAndMark = (open: boolean) => {
    if (open) return;
    setDialog(null);
    mark();
  };
  const env = c.metadata.environment;

  return (
    <div className="flex flex-col gap-4" data-testid="credential-detail">
      <Button variant="ghost" size="sm" asChild className="w-fit">
        <Link to="/credentials">
          <ArrowLeft aria-hidden /> Credentials
        </Link>
      </Button>
      <PageHeader
        title={c.metadata.name}
        description={
          <span className="flex flex-wrap items-center gap-2">
            <CredentialStatusBadge status={c.status} />
            <PolicyStateBadge state={c.policyState} />
            <Badge variant={env === "production" ? "warning" : "muted"}>{env}</Badge>
            <span className="text-xs">{credentialStatus[c.status]?.description}</span>
          </span>
        }
        actions={
          <>
            <Button
              variant="outline"
              loading={refresh.busy}
              disabled={!actions.refresh}
              onClick={() => void refresh.run(c.id)}
            >
              {!refresh.busy && <RefreshCw aria-hidden />} Refresh from AWS
            </Button>
            <Button variant="outline" disabled={!actions.editPermissions} onClick={() => setDialog("permissions")}>
              <ShieldPlus aria-hidden /> Edit permissions
            </Button>
            <Button disabled={!actions.rotate} onClick={() => setDialog("rotate")}>
              <KeyRound aria-hidden /> Rotate key
            </Button>
            <Menu>
              <MenuTrigger asChild>
                <Button variant="outline" size="icon" aria-label="More actions">
                  <MoreHorizontal aria-hidden />
                </Button>
              </MenuTrigger>
              <MenuContent>
                <MenuItem onSelect={() => setDialog("details")}>
                  <Pencil aria-hidden /> Edit details
                </MenuItem>
                {actions.adoptShown && (
                  <MenuItem onSelect={() => setDialog("adopt")}>Adopt external policy change</MenuItem>
                )}
                <DropdownMenu.Separator className="my-1 h-px bg-border" />
                {actions.deleteUserShown && (
                  <MenuItem destructive disabled={!actions.deleteUser} onSelect={() => setDialog("deleteUser")}>
                    <Trash2 aria-hidden /> Delete IAM user from AWS
                  </MenuItem>
                )}
                {actions.cleanupShown && (
                  <MenuItem destructive disabled={!actions.cleanup} onSelect={() => setDialog("cleanup")}>
                    <Eraser aria-hidden /> Clean up partial resources
                  </MenuItem>
                )}
                <MenuItem destructive onSelect={() => setDialog("forget")}>
                  <Trash2 aria-hidden /> Remove local record only
                </MenuItem>
              </MenuContent>
            </Menu>
          </>
        }
      />

      {alerts.map((a) => (
        <Alert key={a.id} variant={a.variant} title={a.title} data-testid={`alert-${a.id}`}>
          {a.text}
          {a.id === "incomplete" && (
            <div className="mt-2 flex gap-2">
              <Button size="sm" loading={resume.busy} onClick={() => void resume.run(c.id)}>
                Retry
              </Button>
              <Button size="sm" variant="outline" onClick={() => setDialog("cleanup")}>
                Clean up
              </Button>
            </div>
          )}
        </Alert>
      ))}

      <div className="grid gap-4 lg:grid-cols-3">
        <Card className="lg:col-span-2">
          <CardHeader>
            <CardTitle>Overview</CardTitle>
          </CardHeader>
          <CardContent>
            <dl className="grid gap-x-6 gap-y-2 text-sm sm:grid-cols-2">
              <Field label="Workspace" text={workspace?.name ?? "—"} />
              <AccountField name={account?.displayName} accountId={c.awsAccountId} />
              <Field label="Owner" text={c.metadata.owner || "—"} />
              <Field label="Application" text={c.metadata.application || "—"} />
              <Field label="Purpose" text={c.metadata.purpose || "—"} />
              <Field label="Created" text={formatDateTime(c.createdAt)} />
              <IdField label="IAM user" text={c.userArn ?? c.userName} />
              <IdField label="Policy" text={c.policyArn ?? c.policyName} />
              <IdField label="Permission boundary" text={c.permissionBoundaryArn ?? "none"} />
              <Field label="Last verified" text={c.lastVerifiedAt ? formatDateTime(c.lastVerifiedAt) : "never"} />
              <Field
                label="Rotation due"
                text={c.rotationDueAt ? formatDateTime(c.rotationDueAt, false) : "no reminder"}
              />
              <Field label="Ownership marker" text={c.ownershipMarker} mono />
              {c.metadata.description && (
                <div className="sm:col-span-2">
                  <dt className="text-muted-foreground">Description</dt>
                  <dd data-selectable>{c.metadata.description}</dd>
                </div>
              )}
            </dl>
          </CardContent>
        </Card>
        <ScopeCard credential={c} />
      </div>

      <Card>
        <CardHeader>
          <CardTitle>Access keys</CardTitle>
          <CardDescription>
            All keys of this IAM user share its permissions. AWS allows at most two keys per user; secrets can only be
            read from the vault.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-3">
          {c.keys.length === 0 ? (
            <p className="text-sm text-muted-foreground">No access keys recorded.</p>
          ) : (
            c.keys.map((k) => (
              <AccessKeyCard key={k.id} accessKey={k} actions={keyActions} trailDisabled={!c.accountPk} />
            ))
          )}
        </CardContent>
      </Card>

      <VerifyAccessCard credential={c} disabled={!hasAccount} />

      <Card>
        <CardHeader>
          <CardTitle>Policy</CardTitle>
          <CardDescription>The document last written by this app. Refresh to detect external changes.</CardDescription>
        </CardHeader>
        <CardContent>
          <Tabs defaultValue="json">
            <TabsList>
              <TabsTrigger value="json">JSON</TabsTrigger>
              <TabsTrigger value="capabilities">Capabilities</TabsTrigger>
            </TabsList>
            <TabsContent value="json">
              <CodeBlock text={prettyDocument(c.policyDocument)} />
            </TabsContent>
            <TabsContent value="capabilities" className="flex flex-col gap-3">
              {preview.data ? (
                <CapabilityList items={preview.data.capabilities} />
              ) : (
                <p className="text-sm text-muted-foreground">
                  The stored document could not be summarized from the structured configuration (it may have been
                  adopted from AWS).
                </p>
              )}
              <EffectivePermissionsNote />
            </TabsContent>
          </Tabs>
        </CardContent>
      </Card>

      <EditDetailsDialog credential={c} open={dialog === "details"} onOpenChange={(o) => !o && setDialog(null)} />
      <EditPermissionsDialog credential={c} open={dialog === "permissions"} onOpenChange={closeAndMark} />
      <RotateKeyDialog credential={c} open={dialog === "rotate"} onOpenChange={closeAndMark} />
      <DeleteIamUserDialog credential={c} open={dialog === "deleteUser"} onOpenChange={(o) => !o && setDialog(null)} />
      <ExportDialog
        credential={c}
        accessKey={exportKey}
        open={exportKey != null}
        onOpenChange={(o) => !o && setExportKey(null)}
      />
      <ConfirmDialog
        open={dialog === "cleanup"}
        onOpenChange={(o) => !o && setDialog(null)}
        title="Clean up partially created resources?"
        description="Deletes the IAM user, its keys and the managed policy created so far, after verifying ownership tags. The local record is marked as removed."
        confirmLabel="Delete from AWS"
        variant="destructive"
        confirmText={c.userName}
        onConfirm={() => cleanup.runOrThrow(c.id, false)}
      />
      <ConfirmDialog
        open={dialog === "forget"}
        onOpenChange={(o) => !o && setDialog(null)}
        title="Remove the local record?"
        description="Only this computer's record and stored secret are removed. The IAM user, policy and keys in AWS are left untouched and must be managed in the AWS console afterwards."
        confirmLabel="Remove record"
        variant="destructive"
        onConfirm={() => forget.runOrThrow(c.id)}
      />
      <ConfirmDialog
        open={dialog === "adopt"}
        onOpenChange={(o) => !o && setDialog(null)}
        title="Adopt the policy currently in AWS?"
        description="The document in AWS becomes the new local baseline. The structured permission summary shown here may no longer match it until you edit permissions again."
        confirmLabel="Adopt external version"
        onConfirm={() => adopt.runOrThrow(c.id)}
      />
    </div>
  );
}

/** A value on one line, cut (with its whole text on hover) when the card is too narrow. */
function Field({ label, text, mono }: { label: string; text: string; mono?: boolean }) {
  return (
    <div className="flex min-w-0 flex-col">
      <dt className="text-muted-foreground">{label}</dt>
      <Truncate as="dd" text={text} className={mono ? "font-mono text-xs leading-5" : undefined} data-selectable />
    </div>
  );
}

/**
 * The account's name and its 12-digit id in brackets. Only the name is ever cut: the id is what
 * tells two accounts apart, so it always shows whole.
 */
function AccountField({ name, accountId }: { name: string | undefined; accountId: string }) {
  return (
    <div className="flex min-w-0 flex-col">
      <dt className="text-muted-foreground">AWS account</dt>
      <dd className="flex min-w-0" data-selectable data-testid="account-field">
        {name === undefined ? (
          <span className="whitespace-nowrap">{accountId}</span>
        ) : (
          <>
            <Truncate text={name} className="min-w-0" />
            <span className="shrink-0 whitespace-pre">{` (${accountId})`}</span>
          </>
        )}
      </dd>
    </div>
  );
}

/** An identifier users copy (an ARN or an IAM name): whole, across the card's width. */
function IdField({ label, text }: { label: string; text: string }) {
  return (
    <div className="flex min-w-0 flex-col sm:col-span-2">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="font-mono text-xs leading-5" data-selectable>
        <BreakableId text={text} />
      </dd>
    </div>
  );
}

function ScopeCard({ credential: c }: { credential: CredentialWire }) {
  const config = c.policyConfig;
  const sourceIps = config.sourceIps ?? [];
  return (
    <Card>
      <CardHeader>
        <CardTitle>Scope</CardTitle>
        <CardDescription>{scopeDescription(config)}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        {config.buckets.map((b) => (
          <div key={b.name} className="rounded-md border p-2 text-sm">
            <div className="font-mono">{b.name}</div>
            <div className="text-xs text-muted-foreground">
              {b.prefixes && b.prefixes.length > 0 ? `prefixes: ${b.prefixes.join(", ")}` : "whole bucket"}
            </div>
          </div>
        ))}
        <div className="flex flex-wrap gap-1">
          {config.actions.map((a) => (
            <Badge key={a} variant="outline" className="font-mono text-[11px]">
              {a}
            </Badge>
          ))}
        </div>
        <div className="flex flex-wrap gap-1">
          {config.requireTls && <Badge variant="info">TLS required</Badge>}
          {sourceIps.length > 0 && <Badge variant="info">{sourceIps.length} source IP(s)</Badge>}
          {config.denyGuardrails && <Badge variant="info">Deny guardrails</Badge>}
        </div>
      </CardContent>
    </Card>
  );
}
