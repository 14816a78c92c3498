// Deletes the credential's IAM user in AWS after showing what goes with it; the user name
// must be typed exactly.
import { useQuery } from "@tanstack/react-query";
import { useId, useRef, useState, type RefObject } from "react";
import { useNavigate } from "react-router";
import { ErrorState, ListSkeleton } from "@/components/page";
import { Alert } from "@/components/ui/alert";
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
import { Input, Label } from "@/components/ui/input";
import { credentialsApi } from "@/lib/api";
import { invalidate, queryKeys } from "@/lib/query";
import type { CredentialWire } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { useQueryClient } from "@tanstack/react-query";
import { canDeleteUser, planLines } from "./rules";

type Props = { credential: CredentialWire; open: boolean; onOpenChange: (open: boolean) => void };

export function DeleteIamUserDialog({ credential, open, onOpenChange }: Props) {
  const nameField = useRef<HTMLInputElement>(null);
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        onOpenAutoFocus={(e) => {
          // Typing the user name is the step, so the focus starts there rather than on the first
          // tick box; set once the dialog holds the focus (the menu that opened it would take an
          // earlier focus back as it closes).
          e.preventDefault();
          nameField.current?.focus();
        }}
      >
        {open && <DeleteBody credential={credential} nameField={nameField} onClose={() => onOpenChange(false)} />}
      </DialogContent>
    </Dialog>
  );
}

function DeleteBody({
  credential,
  nameField,
  onClose,
}: {
  credential: CredentialWire;
  nameField: RefObject<HTMLInputElement | null>;
  onClose: () => void;
}) {
  const [advanced, setAdvanced] = useState(false);
  const [removeLocal, setRemoveLocal] = useState(false);
  const [typed, setTyped] = useState("");
  const fieldId = useId();
  const client = useQueryClient();
  const navigate = useNavigate();
  const plan = useQuery({
    queryKey: queryKeys.deletionPlan(credential.id),
    queryFn: () => credentialsApi.deletionPlan(credential.id),
    retry: false,
  });
  const remove = useCommand(credentialsApi.deleteUser, {
    invalidates: [queryKeys.credentials, queryKeys.dashboard],
    success: "IAM user deleted",
    errorToast: { duration: 10000 },
    onSuccess: (kept) => {
      if (kept) {
        void invalidate(client, queryKeys.credential(credential.id));
        onClose();
      } else {
        navigate("/credentials");
      }
    },
  });
  const lines = plan.data && planLines(plan.data);

  return (
    <>
      <DialogHeader>
        <DialogTitle>Delete IAM user {credential.userName}</DialogTitle>
        <DialogDescription>
          Removes the IAM user, its access keys and the dedicated managed policy from AWS after verifying ownership
          tags.
        </DialogDescription>
      </DialogHeader>
      {plan.isPending ? (
        <ListSkeleton rows={2} />
      ) : plan.isError ? (
        <ErrorState error={plan.error} onRetry={() => void plan.refetch()} />
      ) : (
        lines && (
          <>
            <ul className="flex flex-col gap-1 rounded-lg border p-3 text-sm" data-testid="deletion-plan">
              <li>{lines.accessKeys}</li>
              <li>
                Managed policy <span className="font-mono">{lines.managedPolicyName}</span>
                {lines.managedPolicyTail}
              </li>
              <li>{lines.otherPolicies}</li>
              <li>{lines.inlinePolicies}</li>
              <li>{lines.groups}</li>
              {lines.loginProfile && <li className="text-destructive">Console login profile present</li>}
              {lines.manualRemoval && (
                <li className="text-destructive">
                  MFA devices / certificates / SSH keys / service credentials present — remove manually first
                </li>
              )}
            </ul>
            {plan.data.requiresAdvanced && (
              <Alert variant="warning" title="Dependencies not created by this app">
                <ul className="list-disc pl-4">
                  {plan.data.blockers.map((b, i) => (
                    <li key={i}>{b}</li>
                  ))}
                </ul>
                <label className="mt-2 flex items-center gap-2">
                  <Checkbox checked={advanced} onCheckedChange={(v) => setAdvanced(v === true)} /> Advanced: detach
                  other policies, delete inline policies and leave groups
                </label>
              </Alert>
            )}
          </>
        )
      )}
      <Alert variant="destructive">
        Deleting the key(s) immediately breaks any application still using them. The local record and activity history
        are kept unless you choose otherwise.
      </Alert>
      <label className="flex items-center gap-2 text-sm">
        <Checkbox checked={removeLocal} onCheckedChange={(v) => setRemoveLocal(v === true)} /> Also remove the local
        record (activity history is kept)
      </label>
      <div className="flex flex-col gap-2">
        <Label htmlFor={fieldId}>Type the IAM user name to confirm</Label>
        <Input
          ref={nameField}
          id={fieldId}
          className="font-mono"
          placeholder={credential.userName}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
          autoComplete="off"
        />
      </div>
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button
          variant="destructive"
          loading={remove.busy}
          disabled={!canDeleteUser(plan.data, typed, credential.userName, advanced)}
          onClick={() => void remove.run(credential.id, advanced, removeLocal)}
        >
          Delete from AWS
        </Button>
      </DialogFooter>
    </>
  );
}
