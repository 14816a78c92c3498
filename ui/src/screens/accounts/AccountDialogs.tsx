// The account screen's dialogs: edit, MFA code, and signing in again with IAM Identity Center.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useId, useRef, useState } from "react";
import { toast } from "sonner";
import { ListSkeleton } from "@/components/page";
import { Alert } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { Select } from "@/components/ui/controls";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input, Label, Textarea } from "@/components/ui/input";
import { accountsApi } from "@/lib/api";
import { errorMessage } from "@/lib/errors";
import { invalidate, queryKeys, useWorkspaces } from "@/lib/query";
import { useCommand } from "@/lib/useCommand";
import type { AwsAccount, SsoDeviceAuthorization } from "@/lib/types";
import { useDevicePolling } from "./devicePolling";
import { RegionPicker } from "./RegionPicker";

export function EditAccountDialog({ account, onClose }: { account: AwsAccount; onClose: () => void }) {
  const workspaces = useWorkspaces();
  const [displayName, setDisplayName] = useState(account.displayName);
  const [workspaceId, setWorkspaceId] = useState(account.workspaceId);
  const [region, setRegion] = useState(account.region);
  const [notes, setNotes] = useState(account.notes ?? "");
  const update = useCommand(accountsApi.update, {
    invalidates: [queryKeys.accounts],
    success: "Account updated",
    onSuccess: onClose,
  });
  const busy = update.busy;
  const id = useId();

  // Sent as typed: the program trims, checks and turns blank notes into none.
  const save = () => update.run(account.id, { displayName, region, notes, workspaceId });

  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Edit account</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-2">
          <Label htmlFor={`${id}-name`}>Display name</Label>
          <Input id={`${id}-name`} value={displayName} onChange={(e) => setDisplayName(e.target.value)} />
        </div>
        <div className="flex flex-col gap-2">
          <Label>Workspace</Label>
          <Select
            label="Workspace"
            className="w-full"
            value={workspaceId}
            onValueChange={setWorkspaceId}
            options={(workspaces.data ?? []).map((w) => ({ value: w.id, label: w.name }))}
          />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor={`${id}-region`}>Default region</Label>
          <RegionPicker id={`${id}-region`} label="Default region" value={region} onChange={setRegion} />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor={`${id}-notes`}>Notes</Label>
          <Textarea id={`${id}-notes`} rows={3} value={notes} onChange={(e) => setNotes(e.target.value)} />
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button loading={busy} onClick={() => void save()}>
            Save
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function MfaDialog({ account, onClose }: { account: AwsAccount; onClose: () => void }) {
  const [code, setCode] = useState("");
  const connect = useCommand(accountsApi.connect, {
    invalidates: [queryKeys.accounts],
    success: "Connected",
    onSuccess: onClose,
  });
  const busy = connect.busy;
  const id = useId();

  const submit = () => connect.run(account.id, { mfaTokenCode: code.trim() });

  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>MFA code required</DialogTitle>
        </DialogHeader>
        <Label htmlFor={id} className="sr-only">
          MFA code
        </Label>
        <Input
          id={id}
          inputMode="numeric"
          autoFocus
          placeholder="123456"
          value={code}
          onChange={(e) => setCode(e.target.value)}
        />
        <DialogFooter>
          <Button disabled={code.trim().length < 6} loading={busy} onClick={() => void submit()}>
            Connect
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** Tells the program to forget a sign-in the page no longer follows; its failure does not matter. */
const cancelFlow = (flowId: string) => void accountsApi.ssoCancel(flowId).catch(() => {});

/**
 * A new browser sign-in for an IAM Identity Center account, stored on the same record.
 * Closing the dialog stops the polling and cancels the flow, so no sign-in is left pending.
 */
export function SignInAgainDialog({ account, onClose }: { account: AwsAccount; onClose: () => void }) {
  const client = useQueryClient();
  const [flow, setFlow] = useState<SsoDeviceAuthorization | null>(null);
  const [polling, setPolling] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const heldFlow = useRef<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    const method = account.authMethod;
    if (method.type !== "sso") return;
    let live = true;
    mounted.current = true;
    accountsApi.ssoStart(method.startUrl, method.ssoRegion).then(
      (started) => {
        if (!live) {
          cancelFlow(started.flowId);
          return;
        }
        heldFlow.current = started.flowId;
        setFlow(started);
        setPolling(true);
      },
      (err) => live && setFailure(errorMessage(err)),
    );
    return () => {
      live = false;
      mounted.current = false;
      if (heldFlow.current) cancelFlow(heldFlow.current);
      heldFlow.current = null;
    };
  }, [account]);

  const complete = async (flowId: string) => {
    if (account.authMethod.type !== "sso") return;
    try {
      await accountsApi.ssoComplete({
        flowId,
        workspaceId: account.workspaceId,
        displayName: account.displayName,
        accountId: account.authMethod.accountId,
        roleName: account.authMethod.roleName,
        region: account.region,
        existingAccountId: account.id,
      });
    } catch (err) {
      if (mounted.current) setFailure(errorMessage(err));
      return;
    }
    // The program took the flow: there is nothing left to cancel.
    if (heldFlow.current === flowId) heldFlow.current = null;
    void invalidate(client, queryKeys.accounts);
    toast.success("Signed in again");
    onClose();
  };

  useDevicePolling(flow, polling, {
    poll: () => accountsApi.ssoPoll(flow!.flowId),
    onFinal: (answer) => {
      setPolling(false);
      if (answer === "expired") setFailure("The sign-in request expired.");
      else void complete(flow!.flowId);
    },
    onError: (err) => {
      setPolling(false);
      setFailure(errorMessage(err));
    },
  });

  let content;
  if (failure) content = <Alert variant="destructive">{failure}</Alert>;
  else if (flow) {
    content = (
      <div className="flex flex-col gap-2 text-sm">
        <p>
          Confirm code <code className="font-mono">{flow.userCode}</code> in the browser window that opened.
        </p>
        <p className="break-all font-mono text-xs" data-selectable data-testid="verification-address">
          {flow.verificationUriComplete || flow.verificationUri}
        </p>
      </div>
    );
  } else content = <ListSkeleton rows={1} />;

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent aria-describedby={undefined}>
        <DialogHeader>
          <DialogTitle>Sign in with IAM Identity Center</DialogTitle>
        </DialogHeader>
        {content}
      </DialogContent>
    </Dialog>
  );
}
