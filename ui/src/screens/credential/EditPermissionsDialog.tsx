// Edits the credential's policy configuration, then reviews the change against what is
// in AWS before it is applied: a widening and an overwritten external change each need
// the user's explicit acknowledgement.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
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
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { credentialsApi } from "@/lib/api";
import { errorMessage } from "@/lib/errors";
import { queryKeys, useBuckets } from "@/lib/query";
import type { CredentialWire, PolicyConfig } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import {
  BucketScopeEditor,
  CapabilityList,
  CodeBlock,
  EffectivePermissionsNote,
  PermissionsEditor,
  RestrictionsEditor,
} from "@/screens/credentials";
import { beforeDocument, canApplyPermissions, canReviewPermissions } from "./rules";

type Props = { credential: CredentialWire; open: boolean; onOpenChange: (open: boolean) => void };

export function EditPermissionsDialog({ credential, open, onOpenChange }: Props) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-4xl">
        {open && <PermissionsBody credential={credential} onClose={() => onOpenChange(false)} />}
      </DialogContent>
    </Dialog>
  );
}

function PermissionsBody({ credential, onClose }: { credential: CredentialWire; onClose: () => void }) {
  const [config, setConfig] = useState<PolicyConfig>(credential.policyConfig);
  const [mode, setMode] = useState<"edit" | "review">("edit");
  const [widening, setWidening] = useState(false);
  const [overwrite, setOverwrite] = useState(false);
  const buckets = useBuckets(credential.accountPk);
  const preview = useQuery({
    queryKey: ["policy-change", credential.id, config, mode],
    queryFn: () => credentialsApi.policyChangePreview(credential.id, config, true),
    enabled: mode === "review",
    retry: false,
  });
  const apply = useCommand(credentialsApi.policyUpdate, {
    invalidates: [queryKeys.credential(credential.id), queryKeys.credentials],
    success: "Policy updated. IAM changes can take a few seconds to propagate.",
    errorToast: { duration: 10000 },
    onSuccess: onClose,
  });
  const p = mode === "review" ? preview.data : undefined;

  return (
    <>
      <DialogHeader>
        <DialogTitle>Edit permissions</DialogTitle>
        <DialogDescription>
          Updates the dedicated managed policy <span className="font-mono">{credential.policyName}</span>. All access
          keys of IAM user <span className="font-mono">{credential.userName}</span> inherit the change.
        </DialogDescription>
      </DialogHeader>

      {mode === "edit" ? (
        <Tabs defaultValue="buckets">
          <TabsList>
            <TabsTrigger value="buckets">Buckets &amp; prefixes</TabsTrigger>
            <TabsTrigger value="actions">Actions</TabsTrigger>
            <TabsTrigger value="restrictions">Restrictions</TabsTrigger>
          </TabsList>
          <TabsContent value="buckets">
            <BucketScopeEditor
              config={config}
              onChange={setConfig}
              suggestions={(buckets.data ?? []).map((b) => b.name)}
            />
          </TabsContent>
          <TabsContent value="actions">
            <PermissionsEditor config={config} onChange={setConfig} />
          </TabsContent>
          <TabsContent value="restrictions">
            <RestrictionsEditor config={config} onChange={setConfig} />
          </TabsContent>
        </Tabs>
      ) : preview.isPending ? (
        <p className="text-sm text-muted-foreground">Comparing with AWS…</p>
      ) : preview.isError ? (
        <Alert variant="destructive" title="Cannot prepare the change">
          {errorMessage(preview.error)}
        </Alert>
      ) : (
        p && (
          <div className="flex flex-col gap-3" data-testid="permissions-review">
            {p.drift && (
              <Alert variant="warning" title="The policy was changed outside this app">
                The document currently in AWS differs from the last version written here. Review it below. Saving will
                overwrite it; alternatively adopt the external version from the credential page.
                <label className="mt-2 flex items-center gap-2">
                  <Checkbox checked={overwrite} onCheckedChange={(v) => setOverwrite(v === true)} /> Overwrite the
                  external change
                </label>
              </Alert>
            )}
            {p.diff.unchanged ? (
              <Alert variant="info">No effective change to the permissions.</Alert>
            ) : (
              <div className="grid gap-3 sm:grid-cols-2">
                <ReasonBox
                  title="Expands access"
                  className="border-destructive/40 text-destructive"
                  items={p.diff.wideningReasons}
                />
                <ReasonBox
                  title="Reduces access"
                  className="border-success/40 text-success"
                  items={p.diff.narrowingReasons}
                />
              </div>
            )}
            <div className="grid gap-3 md:grid-cols-2">
              <div className="flex min-w-0 flex-col gap-1">
                <div className="text-sm font-medium">{beforeDocument(p).title}</div>
                <CodeBlock text={beforeDocument(p).text} maxHeight="18rem" />
              </div>
              <div className="flex min-w-0 flex-col gap-1">
                <div className="text-sm font-medium">After</div>
                <CodeBlock text={p.after} maxHeight="18rem" />
              </div>
            </div>
            <CapabilityList items={p.capabilities} />
            {p.warnings.map((w, i) => (
              <Alert key={i} variant="warning">
                {w}
              </Alert>
            ))}
            {p.diff.widened && (
              <label className="flex items-center gap-2 rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-sm">
                <Checkbox checked={widening} onCheckedChange={(v) => setWidening(v === true)} /> I understand this
                change expands what the credential can do.
              </label>
            )}
            <EffectivePermissionsNote />
          </div>
        )
      )}

      <DialogFooter>
        {mode === "edit" ? (
          <>
            <Button variant="outline" onClick={onClose}>
              Cancel
            </Button>
            <Button disabled={!canReviewPermissions(config)} onClick={() => setMode("review")}>
              Review change
            </Button>
          </>
        ) : (
          <>
            <Button variant="outline" onClick={() => setMode("edit")}>
              Back
            </Button>
            <Button
              loading={apply.busy}
              disabled={!canApplyPermissions(p, widening, overwrite)}
              onClick={() => void apply.run(credential.id, config, widening, overwrite)}
            >
              Apply to AWS
            </Button>
          </>
        )}
      </DialogFooter>
    </>
  );
}

function ReasonBox({ title, items, className }: { title: string; items: string[]; className: string }) {
  return (
    <div className={`rounded-lg border p-3 text-sm ${className}`}>
      <div className="mb-1 font-medium">{title}</div>
      {items.length === 0 ? (
        <div className="text-muted-foreground">Nothing</div>
      ) : (
        <ul className="list-disc pl-4 text-foreground">
          {items.map((r, i) => (
            <li key={i}>{r}</li>
          ))}
        </ul>
      )}
    </div>
  );
}
