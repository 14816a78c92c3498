import { Download, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import { Alert } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { Progress, Tooltip } from "@/components/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { cn } from "@/lib/cn";
import { formatBytes, formatDate } from "@/lib/format";
import { useSettings } from "@/lib/query";
import { createUpdaterStore, scheduleChecks, type UpdaterState } from "./updater";

export function UpdateWidget() {
  const [store] = useState(createUpdaterStore);
  const { state, version, dialogOpen, check, install, loadVersion, openDialog, closeDialog, clearError } =
    useStore(store);
  const settings = useSettings();
  // Counts as on until the settings have been read.
  const autoCheck = settings.data?.autoCheckUpdates ?? true;

  useEffect(() => {
    void loadVersion();
  }, [loadVersion]);

  useEffect(() => {
    if (!autoCheck) return;
    return scheduleChecks(() => void check(false));
  }, [autoCheck, check]);

  const update = "update" in state ? state.update : null;
  const offering = state.kind === "available" || state.kind === "downloading" || state.kind === "installed";

  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-center justify-between gap-2 text-xs text-muted-foreground">
        <span>{version ? `v${version}` : ""}</span>
        {offering && update ? (
          <button
            type="button"
            onClick={openDialog}
            className="inline-flex items-center gap-1 rounded-full bg-primary/15 px-2 py-0.5 font-medium text-primary hover:bg-primary/25"
          >
            <Download className="size-3.5" aria-hidden /> Update to v{update.version}
          </button>
        ) : (
          <button
            type="button"
            disabled={state.kind === "checking"}
            onClick={() => void check(true)}
            className="inline-flex items-center gap-1 rounded px-1 py-0.5 hover:text-foreground disabled:opacity-70"
          >
            <RefreshCw className={cn("size-3.5", state.kind === "checking" && "animate-spin")} aria-hidden />
            {state.kind === "checking" ? "Checking…" : state.kind === "current" ? "Up to date" : "Check for updates"}
          </button>
        )}
      </div>
      {state.kind === "error" && (
        <Tooltip content={state.message}>
          <button type="button" onClick={clearError} className="line-clamp-2 text-left text-xs text-destructive">
            {state.message}
          </button>
        </Tooltip>
      )}
      <UpdateDialog
        state={state}
        version={version}
        open={dialogOpen && offering}
        onClose={closeDialog}
        onInstall={() => void install()}
      />
    </div>
  );
}

function UpdateDialog({
  state,
  version,
  open,
  onClose,
  onInstall,
}: {
  state: UpdaterState;
  version: string | null;
  open: boolean;
  onClose: () => void;
  onInstall: () => void;
}) {
  if (!("update" in state)) return null;
  const { update } = state;
  const dismissable = state.kind === "available";
  const released = formatDate(update.date);
  return (
    <Dialog open={open} onOpenChange={(next) => !next && dismissable && onClose()}>
      <DialogContent
        hideClose={!dismissable}
        onEscapeKeyDown={(e) => !dismissable && e.preventDefault()}
        onPointerDownOutside={(e) => !dismissable && e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>{state.kind === "installed" ? "Restarting…" : `Orvane v${update.version}`}</DialogTitle>
          <DialogDescription>
            {state.kind === "installed"
              ? "The update is installed."
              : `You have v${version ?? ""}.${released ? ` Released ${released}.` : ""}`}
          </DialogDescription>
        </DialogHeader>
        {state.kind !== "installed" && update.notes && (
          <pre className="max-h-48 overflow-auto whitespace-pre-wrap rounded-md border bg-muted/40 p-3 text-xs">
            {update.notes}
          </pre>
        )}
        {state.kind === "downloading" && (
          <div className="flex flex-col gap-1.5">
            <Progress value={state.total > 0 ? (state.done / state.total) * 100 : 5} />
            <div className="text-xs text-muted-foreground">
              {formatBytes(state.done)}
              {state.total > 0 ? ` / ${formatBytes(state.total)}` : ""}
            </div>
          </div>
        )}
        {state.kind === "available" && (
          <>
            <Alert variant="info">
              Installing restarts the app; the vault locks and any unsaved wizard input is lost. The download is
              verified against the bundled signing key before it is applied.
            </Alert>
            <DialogFooter>
              <Button variant="outline" onClick={onClose}>
                Later
              </Button>
              <Button onClick={onInstall}>Install &amp; restart</Button>
            </DialogFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}
