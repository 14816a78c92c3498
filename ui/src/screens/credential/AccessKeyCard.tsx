// One access key of the credential page: its status, id and secret, its actions and its
// CloudTrail activity.
import { Download, Trash2 } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { KeyStatusBadge } from "@/components/status";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/cn";
import { formatDateTime, relativeTime } from "@/lib/format";
import type { AccessKey } from "@/lib/types";
import { AccessKeyIdField, SecretField } from "@/screens/credentials";
import type { KeyAction } from "./keyBusy";
import { CloudTrailPanel } from "./panels";
import { lastUsedText } from "./rules";

export type KeyActions = {
  busyAction: (keyId: string) => KeyAction | undefined;
  test: (key: AccessKey) => void;
  setActive: (key: AccessKey, active: boolean) => Promise<unknown>;
  remove: (key: AccessKey) => Promise<unknown>;
  exportKey: (key: AccessKey) => void;
};

type Confirm = "activate" | "deactivate" | "delete";

const Id = ({ text }: { text: string }) => <span className="font-mono">{text}</span>;

export function AccessKeyCard({
  accessKey: key,
  actions,
  trailDisabled,
}: {
  accessKey: AccessKey;
  actions: KeyActions;
  trailDisabled: boolean;
}) {
  const [confirm, setConfirm] = useState<Confirm | null>(null);
  const deleted = key.awsStatus === "deleted";
  const busy = actions.busyAction(key.id);

  return (
    <div className={cn("flex flex-col gap-3 rounded-lg border p-4", deleted && "opacity-60")} data-testid="key-card">
      <div className="flex flex-wrap items-center gap-2">
        <KeyStatusBadge status={key.awsStatus} />
        {key.external && <Badge variant="warning">created outside the app</Badge>}
        {!key.secretAvailable && !deleted && <Badge variant="muted">secret not stored</Badge>}
      </div>
      <AccessKeyIdField keyId={key.id} accessKeyId={key.accessKeyId} />
      {!deleted && <SecretField keyId={key.id} secretAvailable={key.secretAvailable} />}
      {key.note && <p className="text-xs text-muted-foreground">{key.note}</p>}
      <p className="text-xs text-muted-foreground">
        created {formatDateTime(key.createdAt)} · last used {lastUsedText(key, (ts) => relativeTime(ts))} · verified{" "}
        {relativeTime(key.lastVerifiedAt)}
        {key.deletedAt && <> · deleted {formatDateTime(key.deletedAt)}</>}
      </p>
      {!deleted && (
        <div className="flex flex-wrap gap-2">
          {key.secretAvailable && (
            <>
              <Button size="sm" variant="outline" disabled={busy != null} onClick={() => actions.exportKey(key)}>
                <Download aria-hidden /> Export
              </Button>
              <Button
                size="sm"
                variant="outline"
                loading={busy === "test"}
                disabled={busy != null}
                onClick={() => actions.test(key)}
              >
                Test
              </Button>
            </>
          )}
          <Button
            size="sm"
            variant="outline"
            loading={busy === "activate" || busy === "deactivate"}
            disabled={busy != null}
            onClick={() => setConfirm(key.awsStatus === "active" ? "deactivate" : "activate")}
          >
            {key.awsStatus === "active" ? "Deactivate" : "Activate"}
          </Button>
          <Button
            size="sm"
            variant="destructive"
            loading={busy === "delete"}
            disabled={busy != null}
            onClick={() => setConfirm("delete")}
          >
            <Trash2 aria-hidden /> Delete
          </Button>
        </div>
      )}
      {!deleted && <CloudTrailPanel accessKey={key} disabled={trailDisabled} />}

      <ConfirmDialog
        open={confirm === "activate"}
        onOpenChange={(next) => !next && setConfirm(null)}
        title="Reactivate this access key?"
        description={
          <>
            Requests signed with <Id text={key.accessKeyId} /> will be accepted again. Calls iam:UpdateAccessKey with
            status Active.
          </>
        }
        confirmLabel="Activate"
        onConfirm={() => actions.setActive(key, true)}
      />
      <ConfirmDialog
        open={confirm === "deactivate"}
        onOpenChange={(next) => !next && setConfirm(null)}
        title="Deactivate this access key?"
        description={
          <>
            Requests signed with <Id text={key.accessKeyId} /> will fail until reactivated. Calls iam:UpdateAccessKey
            with status Inactive. Applications using this key stop working immediately.
          </>
        }
        confirmLabel="Deactivate"
        onConfirm={() => actions.setActive(key, false)}
      />
      <ConfirmDialog
        open={confirm === "delete"}
        onOpenChange={(next) => !next && setConfirm(null)}
        title="Permanently delete this access key?"
        description={
          <>
            Deleting <Id text={key.accessKeyId} /> cannot be undone and immediately breaks any application using it. The
            local record and activity history are kept; the stored secret is erased.
          </>
        }
        confirmLabel="Delete key"
        variant="destructive"
        confirmText="DELETE"
        onConfirm={() => actions.remove(key)}
      />
    </div>
  );
}

/** How a key test's answer is shown: a key that STS refused is a warning, not an error. */
export function showKeyTest(result: { ok: boolean; message: string }) {
  if (result.ok) toast.success(result.message);
  else toast.warning(result.message);
}
