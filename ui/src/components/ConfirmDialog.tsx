// A confirmation for destructive or weighty actions, optionally requiring the
// user to type a text (a name, "RESTORE") before the action can run.
import { useId, useRef, useState, type ReactNode } from "react";
import { Button } from "./ui/button";
import { AlertDialog, AlertDialogContent, AlertDialogDescription, AlertDialogTitle } from "./ui/dialog";
import { Input, Label } from "./ui/input";

export type ConfirmDialogProps = {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  confirmLabel?: string;
  variant?: "default" | "destructive";
  confirmText?: string;
  /** Runs on confirm; a rejection keeps the dialog open (the action shows its own error). */
  onConfirm: () => Promise<unknown>;
  children?: ReactNode;
};

export function ConfirmDialog({
  open,
  onOpenChange,
  title,
  description,
  confirmLabel = "Confirm",
  variant = "default",
  confirmText,
  onConfirm,
  children,
}: ConfirmDialogProps) {
  const [typed, setTyped] = useState("");
  const [running, setRunning] = useState(false);
  const fieldId = useId();
  const field = useRef<HTMLInputElement>(null);
  const matches = !confirmText || typed === confirmText;

  const close = (next: boolean) => {
    if (running) return;
    if (!next) setTyped("");
    onOpenChange(next);
  };

  const confirm = async () => {
    setRunning(true);
    try {
      await onConfirm();
    } catch {
      setRunning(false);
      return;
    }
    setRunning(false);
    setTyped("");
    onOpenChange(false);
  };

  return (
    <AlertDialog open={open} onOpenChange={close}>
      <AlertDialogContent
        onEscapeKeyDown={(e) => running && e.preventDefault()}
        onOpenAutoFocus={(e) => {
          // The focus starts in the field to type, so the first keys land there. Set here, once
          // the dialog holds the focus, rather than with autoFocus: a menu that opened the dialog
          // would take an earlier focus back as it closes.
          if (!field.current) return;
          e.preventDefault();
          field.current.focus();
        }}
      >
        <div className="flex flex-col gap-2">
          <AlertDialogTitle>{title}</AlertDialogTitle>
          {description && (
            <AlertDialogDescription asChild>
              <div>{description}</div>
            </AlertDialogDescription>
          )}
        </div>
        {children}
        {confirmText && (
          <div className="flex flex-col gap-2">
            <Label htmlFor={fieldId}>
              Type <span className="font-mono">{confirmText}</span> to confirm
            </Label>
            <Input
              ref={field}
              id={fieldId}
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
              autoComplete="off"
            />
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="outline" disabled={running} onClick={() => close(false)}>
            Cancel
          </Button>
          <Button variant={variant} disabled={!matches} loading={running} onClick={confirm}>
            {confirmLabel}
          </Button>
        </div>
      </AlertDialogContent>
    </AlertDialog>
  );
}
