// Workspaces: local groups that own accounts and credentials.
import { Boxes, MoreHorizontal, Pencil, Plus, Trash2 } from "lucide-react";
import { useId, useState } from "react";
import { ConfirmDialog } from "@/components/ConfirmDialog";
import { EmptyState, ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { Truncate } from "@/components/truncate";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "@/components/ui/controls";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from "@/components/ui/dialog";
import { Input, Label, Textarea } from "@/components/ui/input";
import { cn } from "@/lib/cn";
import { workspacesApi } from "@/lib/api";
import { plural } from "@/lib/format";
import { queryKeys, useAccounts, useCredentials, useWorkspaces } from "@/lib/query";
import { check, workspaceRules } from "@/lib/rules";
import type { Workspace } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";

export const PALETTE = ["#f59e0b", "#10b981", "#3b82f6", "#8b5cf6", "#ec4899", "#ef4444", "#14b8a6", "#64748b"];
export const NO_COLOUR = "#64748b";

export function WorkspacesPage() {
  const workspaces = useWorkspaces();
  const accounts = useAccounts();
  const credentials = useCredentials();
  const [creating, setCreating] = useState(false);
  const [editing, setEditing] = useState<Workspace | null>(null);
  const [deleting, setDeleting] = useState<Workspace | null>(null);

  const newButton = (
    <Button onClick={() => setCreating(true)}>
      <Plus aria-hidden /> New workspace
    </Button>
  );

  const { runOrThrow: remove } = useCommand((ws: Workspace) => workspacesApi.delete(ws.id), {
    invalidates: "all",
    success: "Workspace removed from this app",
  });

  let body;
  if (workspaces.isPending) body = <ListSkeleton />;
  else if (workspaces.isError) body = <ErrorState error={workspaces.error} onRetry={() => void workspaces.refetch()} />;
  else if (workspaces.data.length > 0) {
    body = (
      <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 xl:grid-cols-3">
        {workspaces.data.map((ws) => {
          const accountCount = (accounts.data ?? []).filter((a) => a.workspaceId === ws.id).length;
          const credentialCount = (credentials.data ?? []).filter(
            (c) => c.workspaceId === ws.id && c.provisionState !== "deprovisioned",
          ).length;
          return (
            <Card key={ws.id} className="flex flex-col gap-3 p-4" data-testid="workspace-card">
              <div className="flex items-center justify-between gap-2">
                <div className="flex min-w-0 items-center gap-2">
                  <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: ws.color || NO_COLOUR }} />
                  <Truncate text={ws.name} className="font-medium" />
                </div>
                <Menu>
                  <MenuTrigger asChild>
                    <Button variant="ghost" size="icon-sm" aria-label="Workspace actions">
                      <MoreHorizontal />
                    </Button>
                  </MenuTrigger>
                  <MenuContent>
                    <MenuItem onSelect={() => setEditing(ws)}>
                      <Pencil /> Edit
                    </MenuItem>
                    <MenuItem destructive onSelect={() => setDeleting(ws)}>
                      <Trash2 /> Delete
                    </MenuItem>
                  </MenuContent>
                </Menu>
              </div>
              {ws.description && (
                <Truncate as="p" lines={2} text={ws.description} className="text-sm text-muted-foreground" />
              )}
              <div className="flex gap-4 text-xs text-muted-foreground">
                <span>{plural(accountCount, "account")}</span>
                <span>{plural(credentialCount, "credential")}</span>
              </div>
            </Card>
          );
        })}
      </div>
    );
  } else {
    body = (
      <EmptyState
        icon={Boxes}
        title="No workspaces yet"
        description="Create a workspace to start connecting AWS accounts."
        action={newButton}
      />
    );
  }

  return (
    <>
      <PageHeader
        title="Workspaces"
        description="Group AWS accounts and credentials by team, client or environment."
        actions={newButton}
      />
      {body}
      {(creating || editing) && (
        <WorkspaceDialog
          workspace={editing}
          onClose={() => {
            setCreating(false);
            setEditing(null);
          }}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title={`Delete workspace "${deleting?.name ?? ""}"?`}
        description={
          <>
            This removes the workspace, its connected account records and its credential records{" "}
            <strong>from this computer only</strong>. IAM users, policies and access keys in AWS are not touched. Delete
            credentials from their detail pages first if you want them removed from AWS.
          </>
        }
        confirmLabel="Delete local records"
        variant="destructive"
        confirmText={deleting?.name}
        onConfirm={() => (deleting ? remove(deleting) : Promise.resolve())}
      />
    </>
  );
}

function WorkspaceDialog({ workspace, onClose }: { workspace: Workspace | null; onClose: () => void }) {
  const [name, setName] = useState(workspace?.name ?? "");
  const [description, setDescription] = useState(workspace?.description ?? "");
  const [color, setColor] = useState(workspace?.color || PALETTE[0]);
  const ids = { name: useId(), description: useId() };
  const valid = check(workspaceRules, { name, description, color }) === undefined;

  // Sent as typed: the program trims and checks on its side.
  const input = { name, description, color };
  const { run: save, busy } = useCommand(
    () => (workspace ? workspacesApi.update(workspace.id, input) : workspacesApi.create(input)),
    {
      invalidates: [queryKeys.workspaces, queryKeys.dashboard],
      success: workspace ? "Workspace updated" : "Workspace created",
      onSuccess: onClose,
    },
  );

  return (
    <Dialog open onOpenChange={(open) => !open && !busy && onClose()}>
      <DialogContent onFormSubmit={() => valid && !busy && void save()}>
        <DialogHeader>
          <DialogTitle>{workspace ? "Edit workspace" : "New workspace"}</DialogTitle>
          <DialogDescription>
            A workspace is a local grouping of AWS accounts and credentials. It does not create an AWS Organization.
          </DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-2">
          <Label htmlFor={ids.name}>Name</Label>
          <Input
            id={ids.name}
            autoFocus
            placeholder="Acme Production"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor={ids.description}>Description</Label>
          <Textarea
            id={ids.description}
            placeholder="Optional"
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </div>
        <div className="flex flex-col gap-2">
          <Label asChild>
            <span>Colour</span>
          </Label>
          <div className="flex flex-wrap gap-2">
            {PALETTE.map((c) => (
              <button
                key={c}
                type="button"
                aria-label={`Colour ${c}`}
                aria-pressed={c === color}
                onClick={() => setColor(c)}
                className={cn("size-7 rounded-full ring-offset-2 ring-offset-background", c === color && "ring-2")}
                style={{ backgroundColor: c, ...(c === color ? { ["--tw-ring-color" as string]: c } : {}) }}
              />
            ))}
          </div>
        </div>
        <DialogFooter>
          <Button variant="outline" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={!valid} loading={busy}>
            {workspace ? "Save" : "Create"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
