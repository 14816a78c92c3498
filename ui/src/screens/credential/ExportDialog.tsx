// Renders, copies or saves a plaintext export of one access key.
import { Copy, Eye, Save } from "lucide-react";
import { useEffect, useState } from "react";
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
import { Tabs, TabsList, TabsTrigger } from "@/components/ui/tabs";
import { credentialsApi } from "@/lib/api";
import { useSettings } from "@/lib/query";
import type { AccessKey, CredentialWire, ExportFormat } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { useVaultStore } from "@/stores/vault";
import { CodeBlock, useRevealedSecret, type RevealedSecret } from "@/screens/credentials";
import { copiedToast, EXPORT_FORMATS } from "./rules";

type Props = {
  credential: CredentialWire;
  accessKey: AccessKey | null;
  open: boolean;
  onOpenChange: (open: boolean) => void;
};

export function ExportDialog({ credential, accessKey, open, onOpenChange }: Props) {
  return (
    <Dialog open={open && accessKey != null} onOpenChange={onOpenChange}>
      <DialogContent className="max-w-2xl">
        {accessKey && <ExportBody credential={credential} accessKey={accessKey} onClose={() => onOpenChange(false)} />}
      </DialogContent>
    </Dialog>
  );
}

/**
 * The rendered text holds the plaintext secret, so it is kept like a revealed secret: only in
 * this body's state, for a minute at most, dropped when the format changes and with the body
 * when the dialog closes; and dropped at once when the vault locks.
 */
export function usePlaintextPreview(): RevealedSecret {
  const preview = useRevealedSecret();
  const { hide } = preview;
  useEffect(
    () =>
      useVaultStore.subscribe((state) => {
        if (state.status?.unlocked !== true) hide();
      }),
    [hide],
  );
  return preview;
}

function ExportBody({
  credential,
  accessKey,
  onClose,
}: {
  credential: CredentialWire;
  accessKey: AccessKey;
  onClose: () => void;
}) {
  const [format, setFormat] = useState<ExportFormat>("laravel_env");
  const preview = usePlaintextPreview();
  const settings = useSettings();
  const save = useCommand(credentialsApi.exportSave, {
    success: (path) => (path ? { title: "Plaintext file saved", description: path } : null),
  });
  const copy = useCommand(credentialsApi.exportCopy, {
    success: () => copiedToast(settings.data?.clipboardClearSeconds),
  });

  const choose = (next: string) => {
    setFormat(next as ExportFormat);
    preview.hide();
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Export credentials</DialogTitle>
        <DialogDescription>
          For <span className="font-mono">{credential.metadata.name}</span>, key{" "}
          <span className="font-mono">{accessKey.accessKeyId}</span>. Copying to the clipboard is preferred over writing
          files.
        </DialogDescription>
      </DialogHeader>
      <Tabs value={format} onValueChange={choose}>
        <TabsList>
          {EXPORT_FORMATS.map((f) => (
            <TabsTrigger key={f.id} value={f.id}>
              {f.label}
            </TabsTrigger>
          ))}
        </TabsList>
      </Tabs>
      {preview.text !== null ? (
        <CodeBlock text={preview.text} />
      ) : (
        <div className="flex flex-col items-center gap-3 rounded-lg border border-dashed p-6 text-center text-sm text-muted-foreground">
          The export contains the plaintext secret. Reveal it only when needed.
          <Button
            variant="outline"
            size="sm"
            loading={preview.busy}
            onClick={() => void preview.reveal(() => credentialsApi.exportRender(accessKey.id, format))}
          >
            {!preview.busy && <Eye aria-hidden />} Reveal preview
          </Button>
        </div>
      )}
      <Alert variant="warning">
        Anything exported in plaintext leaves the protection of the vault. Files are written with owner-only permissions
        to the location you choose; never save them in a repository or shared folder.
      </Alert>
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Close
        </Button>
        <Button variant="outline" loading={save.busy} onClick={() => void save.run(accessKey.id, format)}>
          {!save.busy && <Save aria-hidden />} Save as file…
        </Button>
        <Button loading={copy.busy} onClick={() => void copy.run(accessKey.id, format)}>
          {!copy.busy && <Copy aria-hidden />} Copy to clipboard
        </Button>
      </DialogFooter>
    </>
  );
}
