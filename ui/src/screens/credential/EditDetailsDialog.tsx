// The credential's descriptive fields and planned rotation date. The program checks them,
// so the dialog sends them as typed.
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Select } from "@/components/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input, Label, Textarea } from "@/components/ui/input";
import { credentialsApi } from "@/lib/api";
import { queryKeys } from "@/lib/query";
import type { CredentialWire, Environment } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { detailsForm, detailsPayload, type DetailsForm } from "./rules";

const ENVIRONMENTS = [
  { value: "development", label: "Development" },
  { value: "staging", label: "Staging" },
  { value: "production", label: "Production" },
];

type Props = { credential: CredentialWire; open: boolean; onOpenChange: (open: boolean) => void };

export function EditDetailsDialog({ credential, open, onOpenChange }: Props) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        {open && <DetailsBody credential={credential} onClose={() => onOpenChange(false)} />}
      </DialogContent>
    </Dialog>
  );
}

function DetailsBody({ credential, onClose }: { credential: CredentialWire; onClose: () => void }) {
  const [form, setForm] = useState<DetailsForm>(() => detailsForm(credential));
  const save = useCommand(credentialsApi.updateMetadata, {
    invalidates: [queryKeys.credential(credential.id), queryKeys.credentials],
    onSuccess: onClose,
  });
  const field = (name: keyof DetailsForm) => ({
    id: `details-${name}`,
    value: form[name],
    onChange: (e: { target: { value: string } }) => setForm((f) => ({ ...f, [name]: e.target.value })),
  });
  const submit = () => {
    const { metadata, rotationDueAt } = detailsPayload(form);
    void save.run(credential.id, metadata, rotationDueAt);
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Edit details</DialogTitle>
        <DialogDescription className="sr-only">
          The credential's name, purpose and planned rotation date.
        </DialogDescription>
      </DialogHeader>
      <div className="grid gap-3">
        <div className="grid gap-1.5">
          <Label htmlFor="details-name">Name</Label>
          <Input className="font-mono" {...field("name")} />
        </div>
        <div className="grid gap-1.5">
          <Label htmlFor="details-purpose">Purpose</Label>
          <Input {...field("purpose")} />
        </div>
        <div className="grid grid-cols-2 gap-3">
          <div className="grid gap-1.5">
            <Label htmlFor="details-application">Application</Label>
            <Input {...field("application")} />
          </div>
          <div className="grid gap-1.5">
            <Label htmlFor="details-owner">Owner</Label>
            <Input {...field("owner")} />
          </div>
        </div>
        <div className="grid gap-1.5">
          <Label>Environment</Label>
          <Select
            label="Environment"
            value={form.environment}
            onValueChange={(v) => setForm((f) => ({ ...f, environment: v as Environment }))}
            options={ENVIRONMENTS}
          />
        </div>
        <div className="grid gap-1.5">
          <Label htmlFor="details-description">Description</Label>
          <Textarea rows={2} {...field("description")} />
        </div>
        <div className="grid gap-1.5">
          <Label htmlFor="details-rotationDate">Planned rotation date</Label>
          <Input type="date" {...field("rotationDate")} />
        </div>
      </div>
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button loading={save.busy} onClick={submit}>
          Save
        </Button>
      </DialogFooter>
    </>
  );
}
