// The five-step key rotation: inspect the slots, create the replacement, hand it out,
// test it, then retire the old key by hand. Nothing is deleted automatically.
import { useQuery } from "@tanstack/react-query";
import { CheckCircle2, KeyRound } from "lucide-react";
import { useState } from "react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { ErrorState, ListSkeleton } from "@/components/page";
import { KeyStatusBadge, StepIndicator } from "@/components/status";
import { Alert } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Label } from "@/components/ui/input";
import { credentialsApi } from "@/lib/api";
import { formatDateTime } from "@/lib/format";
import { queryKeys } from "@/lib/query";
import type { AccessKey, CredentialWire, KeyTestResult, RotationKey } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { AccessKeyIdField, SecretField } from "@/screens/credentials";
import { ExportDialog } from "./ExportDialog";
import { canContinueRotation, keyTestText, oldKeysRetired, retireActions, ROTATION_STEPS } from "./rules";

type Props = { credential: CredentialWire; open: boolean; onOpenChange: (open: boolean) => void };

export function RotateKeyDialog({ credential, open, onOpenChange }: Props) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-2xl">
        {open && <RotateBody credential={credential} onClose={() => onOpenChange(false)} />}
      </DialogContent>
    </Dialog>
  );
}

function RotateBody({ credential, onClose }: { credential: CredentialWire; onClose: () => void }) {
  const id = credential.id;
  const [step, setStep] = useState(0);
  const [newKey, setNewKey] = useState<AccessKey | null>(null);
  const [exportOpen, setExportOpen] = useState(false);
  const [applicationsUpdated, setApplicationsUpdated] = useState(false);
  const [testResult, setTestResult] = useState<KeyTestResult | null>(null);
  const [toDeactivate, setToDeactivate] = useState<RotationKey | null>(null);
  const [toDelete, setToDelete] = useState<RotationKey | null>(null);

  // The slots are AWS's, which can change without this page knowing: each opening and each
  // step asks again, and nothing is kept once the dialog closes.
  const status = useQuery({
    queryKey: [...queryKeys.rotation(id), step],
    queryFn: () => credentialsApi.rotationStatus(id),
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
  const changed = [queryKeys.credential(id), queryKeys.credentials, queryKeys.rotation(id)];
  const create = useCommand(credentialsApi.rotationCreateKey, {
    invalidates: changed,
    success: "Replacement key created and stored",
    errorToast: { duration: 10000 },
    onSuccess: (key) => {
      setNewKey(key);
      setStep(2);
    },
  });
  const test = useCommand(credentialsApi.testKey, { onSuccess: setTestResult });
  const deactivate = useCommand(credentialsApi.setActive, { invalidates: changed });
  const remove = useCommand(credentialsApi.deleteKey, { invalidates: changed, success: "Old key deleted" });

  const slotAvailable = status.data?.slotAvailable ?? false;
  const newAccessKeyId = newKey?.accessKeyId;
  const shownTest = testResult && keyTestText(testResult);

  return (
    <>
      <DialogHeader>
        <DialogTitle>Rotate access key</DialogTitle>
        <DialogDescription>
          Create a replacement first, update dependent applications, then retire the old key. Nothing is deleted
          automatically.
        </DialogDescription>
      </DialogHeader>
      <StepIndicator steps={ROTATION_STEPS} current={step} />

      {status.isPending ? (
        <ListSkeleton rows={2} />
      ) : status.isError ? (
        <ErrorState error={status.error} onRetry={() => void status.refetch()} />
      ) : (
        <div className="flex flex-col gap-2 rounded-lg border p-3" data-testid="rotation-keys">
          <div className="text-sm font-medium">Keys on IAM user {credential.userName} (AWS allows at most two)</div>
          {status.data.awsKeys.map((row) => {
            const actions = retireActions(row, step, newAccessKeyId);
            return (
              <div key={row.accessKeyId} className="flex flex-wrap items-center justify-between gap-2 border-t pt-2">
                <div className="flex flex-col">
                  <span className="flex items-center gap-2 font-mono text-sm">
                    {row.accessKeyId}
                    {row.accessKeyId === newAccessKeyId && <Badge variant="info">new</Badge>}
                  </span>
                  <span className="text-xs text-muted-foreground">
                    created {formatDateTime(row.createDate)} ·{" "}
                    {row.secretAvailable ? "secret in vault" : "secret not stored locally"}
                  </span>
                </div>
                <div className="flex items-center gap-2">
                  {actions.deactivate && (
                    <Button size="sm" variant="outline" onClick={() => setToDeactivate(row)}>
                      Deactivate
                    </Button>
                  )}
                  {actions.delete && (
                    <Button size="sm" variant="destructive" onClick={() => setToDelete(row)}>
                      Delete
                    </Button>
                  )}
                  <KeyStatusBadge status={row.status} />
                </div>
              </div>
            );
          })}
        </div>
      )}

      {step === 0 &&
        status.data &&
        (slotAvailable ? (
          <Alert variant="info">
            A slot is free. The next step creates a second key while the current one keeps working.
          </Alert>
        ) : (
          <Alert variant="warning" title="Both key slots are in use">
            AWS allows two access keys per IAM user. Decide which existing key is no longer needed and delete it from
            the credential page before creating a replacement. The app will not delete a key on its own.
          </Alert>
        ))}
      {step === 1 && (
        <Alert variant="info">
          Creating the replacement key does not change the old key. Its secret will be encrypted into the vault and
          verified.
        </Alert>
      )}
      {step === 2 && newKey && (
        <div className="flex flex-col gap-3">
          <div className="flex flex-col gap-1">
            <Label>New access key ID</Label>
            <AccessKeyIdField keyId={newKey.id} accessKeyId={newKey.accessKeyId} />
          </div>
          <div className="flex flex-col gap-1">
            <Label>New secret</Label>
            <SecretField keyId={newKey.id} secretAvailable={newKey.secretAvailable} />
          </div>
          <Button variant="outline" className="w-fit" onClick={() => setExportOpen(true)}>
            Export in a developer format
          </Button>
          <label className="flex items-center gap-2 text-sm">
            <Checkbox checked={applicationsUpdated} onCheckedChange={(v) => setApplicationsUpdated(v === true)} /> I
            have updated every application that uses the old key.
          </label>
          <ExportDialog credential={credential} accessKey={newKey} open={exportOpen} onOpenChange={setExportOpen} />
        </div>
      )}
      {step === 3 && newKey && (
        <div className="flex flex-col gap-3">
          <p className="text-sm text-muted-foreground">
            Optionally confirm the new key authenticates (STS GetCallerIdentity). IAM propagation can take a few
            seconds; the test retries automatically.
          </p>
          <Button variant="outline" className="w-fit" loading={test.busy} onClick={() => void test.run(newKey.id)}>
            {!test.busy && <KeyRound aria-hidden />} Test new key
          </Button>
          {shownTest && (
            <Alert variant={testResult.ok ? "success" : "warning"} data-testid="key-test-result">
              {shownTest.message}
              {shownTest.arn && (
                <>
                  {" "}
                  (<span className="font-mono">{shownTest.arn}</span>)
                </>
              )}
              {" · "}
              {shownTest.attempts}
            </Alert>
          )}
        </div>
      )}
      {step === 4 && (
        <div className="flex flex-col gap-3">
          <Alert variant="warning" title="Retire the old key">
            Deactivate the old key first and watch your applications. Once you are confident, delete it. Deleting is
            permanent and immediately breaks anything still using it.
          </Alert>
          {status.data && oldKeysRetired(status.data.awsKeys, newAccessKeyId) && (
            <p className="flex items-center gap-2 text-sm text-success">
              <CheckCircle2 className="size-4" aria-hidden /> Old keys are no longer active.
            </p>
          )}
        </div>
      )}

      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          {step === 4 ? "Done" : "Close"}
        </Button>
        {step === 0 && (
          <Button disabled={!canContinueRotation(0, slotAvailable, applicationsUpdated)} onClick={() => setStep(1)}>
            Continue
          </Button>
        )}
        {step === 1 && (
          <Button loading={create.busy} onClick={() => void create.run(id)}>
            {!create.busy && <KeyRound aria-hidden />} Create replacement key
          </Button>
        )}
        {step === 2 && (
          <Button disabled={!canContinueRotation(2, slotAvailable, applicationsUpdated)} onClick={() => setStep(3)}>
            Continue
          </Button>
        )}
        {step === 3 && <Button onClick={() => setStep(4)}>Continue to retire old key</Button>}
      </DialogFooter>

      <ConfirmDialog
        open={toDeactivate != null}
        onOpenChange={(next) => !next && setToDeactivate(null)}
        title="Deactivate the old key?"
        description="Requests signed with it will fail with an authorization error until it is reactivated. This is reversible."
        confirmLabel="Deactivate"
        onConfirm={() => deactivate.runOrThrow(toDeactivate!.localKeyId!, false)}
      />
      <ConfirmDialog
        open={toDelete != null}
        onOpenChange={(next) => !next && setToDelete(null)}
        title="Permanently delete the old key?"
        description="This cannot be undone. Applications still using the key will break immediately. The local record and activity history are kept."
        confirmLabel="Delete key"
        variant="destructive"
        confirmText="DELETE"
        onConfirm={() => remove.runOrThrow(toDelete!.localKeyId!)}
      />
    </>
  );
}
