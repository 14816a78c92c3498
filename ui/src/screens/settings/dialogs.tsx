// The settings screen's dialogs: change the master password, create a backup, restore one.
import { Download, Upload } from "lucide-react";
import { useId, useState, type ReactNode } from "react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { Truncate } from "@/components/truncate";
import { Alert } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input, Label } from "@/components/ui/input";
import { vaultApi } from "@/lib/api";
import { formatDateTime } from "@/lib/format";
import { charCount } from "@/lib/rules";
import type { BackupPreview, PasswordStrength } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { PasswordStrengthMeter } from "../PasswordStrengthMeter";

function Field({ label, children, id }: { label: string; id: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      {children}
    </div>
  );
}

/** Keeps the dialog open while its command runs. */
const guardClose = (busy: boolean, onClose: () => void) => (open: boolean) => {
  if (!open && !busy) onClose();
};

export function ChangePasswordDialog({ onClose }: { onClose: () => void }) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [strength, setStrength] = useState<PasswordStrength>();
  const ids = { current: useId(), next: useId(), confirm: useId() };
  const canChange = current !== "" && charCount(next) >= 12 && confirm === next && strength?.acceptable === true;

  const { run: change, busy } = useCommand(() => vaultApi.changePassword(current, next), {
    success: "Master password changed. Existing secrets remain readable.",
    onSuccess: onClose,
  });

  return (
    <Dialog open onOpenChange={guardClose(busy, onClose)}>
      <DialogContent onFormSubmit={() => canChange && !busy && void change()}>
        <DialogHeader>
          <DialogTitle>Change master password</DialogTitle>
          <DialogDescription>Only the key wrapper is re-encrypted; stored secrets are not rewritten.</DialogDescription>
        </DialogHeader>
        <Field label="Current password" id={ids.current}>
          <Input
            id={ids.current}
            type="password"
            autoComplete="current-password"
            value={current}
            onChange={(e) => setCurrent(e.target.value)}
          />
        </Field>
        <Field label="New password" id={ids.next}>
          <Input
            id={ids.next}
            type="password"
            autoComplete="new-password"
            value={next}
            onChange={(e) => setNext(e.target.value)}
          />
          <PasswordStrengthMeter password={next} onResult={setStrength} />
        </Field>
        <Field label="Confirm new password" id={ids.confirm}>
          <Input
            id={ids.confirm}
            type="password"
            autoComplete="new-password"
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
          {confirm !== "" && confirm !== next && <p className="text-xs text-destructive">Passwords do not match</p>}
        </Field>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={!canChange} loading={busy}>
            Change password
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function CreateBackupDialog({ onClose }: { onClose: () => void }) {
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [strength, setStrength] = useState<PasswordStrength>();
  const ids = { password: useId(), confirm: useId() };
  const canSave = strength?.acceptable === true && password === confirm;

  // No path: the save dialog was cancelled, which is no news.
  const { run: save, busy } = useCommand(() => vaultApi.backupCreate(password), {
    success: (path) => (path ? { title: "Encrypted backup saved", description: path } : null),
    onSuccess: onClose,
  });

  return (
    <Dialog open onOpenChange={guardClose(busy, onClose)}>
      <DialogContent onFormSubmit={() => canSave && !busy && void save()}>
        <DialogHeader>
          <DialogTitle>Create encrypted backup</DialogTitle>
          <DialogDescription>
            The backup contains all workspaces, accounts, credentials, secrets and activity, encrypted with a separate
            backup password (Argon2id + AES-256-GCM). You will choose where to save it.
          </DialogDescription>
        </DialogHeader>
        <Field label="Backup password" id={ids.password}>
          <Input
            id={ids.password}
            type="password"
            autoFocus
            autoComplete="new-password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <PasswordStrengthMeter password={password} onResult={setStrength} />
        </Field>
        <Field label="Confirm backup password" id={ids.confirm}>
          <Input
            id={ids.confirm}
            type="password"
            autoComplete="new-password"
            value={confirm}
            onChange={(e) => setConfirm(e.target.value)}
          />
        </Field>
        <Alert variant="warning">Without this password the backup cannot be restored. It is not stored anywhere.</Alert>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={!canSave} loading={busy}>
            <Download aria-hidden /> Choose location &amp; save
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function RestoreBackupDialog({ onClose }: { onClose: () => void }) {
  const [path, setPath] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [preview, setPreview] = useState<BackupPreview | null>(null);
  const [confirming, setConfirming] = useState(false);
  const fieldId = useId();

  const { run: pick } = useCommand(vaultApi.backupPickFile, {
    onSuccess: (picked) => {
      setPath(picked);
      setPreview(null);
    },
  });
  const { run: verify, busy } = useCommand(() => vaultApi.backupPreview(password), { onSuccess: setPreview });
  const canVerify = path !== null && password !== "" && !busy;
  const { runOrThrow: restore } = useCommand(() => vaultApi.backupRestore(password), {
    invalidates: "all",
    success: (restored) =>
      `Restored ${restored.credentials} credentials, ${restored.accounts} accounts and ${restored.workspaces} workspaces`,
    onSuccess: onClose,
  });

  return (
    <>
      <Dialog open onOpenChange={guardClose(busy || confirming, onClose)}>
        {/* Enter verifies the backup; replacing the local data always takes a click. */}
        <DialogContent onFormSubmit={() => canVerify && !preview && void verify()}>
          <DialogHeader>
            <DialogTitle>Restore from backup</DialogTitle>
            <DialogDescription>
              Restoring replaces all local data with the backup contents. Secrets are re-encrypted with the current
              vault key.
            </DialogDescription>
          </DialogHeader>
          <div className="flex items-center gap-3">
            <Button variant="outline" onClick={() => void pick()} disabled={busy}>
              <Upload aria-hidden /> Choose file
            </Button>
            <Truncate
              text={path ?? "No file selected"}
              className="min-w-0 font-mono text-xs text-muted-foreground"
              data-selectable
            />
          </div>
          <Field label="Backup password" id={fieldId}>
            <Input
              id={fieldId}
              type="password"
              autoComplete="off"
              data-1p-ignore
              data-lpignore="true"
              disabled={!path}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </Field>
          {preview && (
            <div className="rounded-md border bg-muted/40 p-3 text-sm" data-testid="backup-preview">
              <div className="font-medium">Backup from {formatDateTime(preview.createdAt)}</div>
              <div className="text-muted-foreground">
                {preview.workspaces} workspaces · {preview.accounts} accounts · {preview.credentials} credentials ·{" "}
                {preview.secrets} secrets · {preview.auditEvents} activity events
              </div>
            </div>
          )}
          <DialogFooter>
            <Button variant="outline" disabled={busy} onClick={onClose}>
              Cancel
            </Button>
            {preview ? (
              <Button variant="destructive" onClick={() => setConfirming(true)}>
                Replace local data
              </Button>
            ) : (
              <Button type="submit" disabled={!canVerify} loading={busy}>
                Verify backup
              </Button>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <ConfirmDialog
        open={confirming}
        onOpenChange={setConfirming}
        title="Replace all local data?"
        description="Current workspaces, accounts, credentials and secrets on this computer will be replaced by the backup. This cannot be undone."
        confirmLabel="Restore backup"
        variant="destructive"
        confirmText="RESTORE"
        onConfirm={restore}
      />
    </>
  );
}
