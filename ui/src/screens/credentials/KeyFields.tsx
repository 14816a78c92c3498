// The two fields of an access key: its id (masked, shown on demand, copied) and its secret
// (revealed for a minute at most, copied through the program's clipboard with timed clearing).
import { Copy, Eye, EyeOff } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Tooltip } from "@/components/ui/controls";
import { Truncate } from "@/components/truncate";
import { credentialsApi } from "@/lib/api";
import { maskSecret } from "@/lib/format";
import { useSettings } from "@/lib/query";
import { useCommand } from "@/lib/useCommand";
import { useRevealedSecret } from "./useRevealedSecret";

type CopyField = "access_key_id" | "secret_access_key";

const copyKey = (keyId: string, field: CopyField) => credentialsApi.copy(keyId, field);

/** Copies are cleared after the setting's delay; 30 s while the settings are not loaded. */
export const DEFAULT_CLIPBOARD_CLEAR_SECONDS = 30;

export function secretCopiedText(clearSeconds: number): string {
  return clearSeconds > 0 ? `Secret copied. Clipboard clears in ${clearSeconds}s.` : "Secret copied";
}

export function AccessKeyIdField({ keyId, accessKeyId }: { keyId: string; accessKeyId: string }) {
  const [shown, setShown] = useState(false);
  const copy = useCommand(() => copyKey(keyId, "access_key_id"), { success: "Access key ID copied" });
  return (
    <div className="flex min-w-0 items-center gap-1">
      <Truncate
        as="span"
        text={shown ? accessKeyId : maskSecret(accessKeyId)}
        className="min-w-0 font-mono text-sm"
        data-selectable
        data-testid="access-key-id"
      />
      <Button variant="ghost" size="icon-sm" aria-label={shown ? "Hide" : "Show"} onClick={() => setShown(!shown)}>
        {shown ? <EyeOff aria-hidden /> : <Eye aria-hidden />}
      </Button>
      <Button variant="ghost" size="icon-sm" aria-label="Copy access key ID" onClick={() => void copy.run()}>
        <Copy aria-hidden />
      </Button>
    </div>
  );
}

export function SecretField({ keyId, secretAvailable }: { keyId: string; secretAvailable: boolean }) {
  if (!secretAvailable) {
    return (
      <Tooltip content="AWS never returns an existing secret; rotate the key to obtain a new one.">
        <span className="text-sm text-muted-foreground" tabIndex={0}>
          Not stored locally
        </span>
      </Tooltip>
    );
  }
  // Keyed by the key, so a field reused for another key never shows the previous secret.
  return <StoredSecret key={keyId} keyId={keyId} />;
}

function StoredSecret({ keyId }: { keyId: string }) {
  const secret = useRevealedSecret();
  const settings = useSettings();
  const clearSeconds = settings.data?.clipboardClearSeconds ?? DEFAULT_CLIPBOARD_CLEAR_SECONDS;
  const copy = useCommand(() => copyKey(keyId, "secret_access_key"), { success: () => secretCopiedText(clearSeconds) });
  const shown = secret.text !== null;
  return (
    <div className="flex min-w-0 items-center gap-1">
      {/* Never cut: a secret is not repeated in a tooltip, so it breaks over lines instead. */}
      <code
        className="min-w-0 flex-1 font-mono text-sm break-all"
        data-selectable={shown || undefined}
        data-testid="secret"
      >
        {shown ? secret.text : "•".repeat(40)}
      </code>
      <Button
        variant="ghost"
        size="icon-sm"
        aria-label={shown ? "Hide secret" : "Reveal secret"}
        loading={secret.busy}
        onClick={() => (shown ? secret.hide() : void secret.reveal(() => credentialsApi.revealSecret(keyId)))}
      >
        {!secret.busy && (shown ? <EyeOff aria-hidden /> : <Eye aria-hidden />)}
      </Button>
      <Button variant="ghost" size="icon-sm" aria-label="Copy secret access key" onClick={() => void copy.run()}>
        <Copy aria-hidden />
      </Button>
    </div>
  );
}
