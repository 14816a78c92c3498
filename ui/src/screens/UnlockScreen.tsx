import { Fingerprint, Lock } from "lucide-react";
import { useId, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { Input, Label } from "@/components/ui/input";
import { vaultApi } from "@/lib/api";
import { errorMessage } from "@/lib/errors";
import { useCommand } from "@/lib/useCommand";
import { useVaultStore, type LockReason } from "@/stores/vault";

// "exit" is sent while the program closes, when no page is left to show it.
export const LOCK_REASON_TEXT: Partial<Record<LockReason, string>> = {
  inactivity: "The vault was locked after a period of inactivity.",
  sleep: "The vault was locked because the computer went to sleep.",
  manual: "The vault was locked.",
  window_closed: "The vault was locked when the window closed.",
};
export const FIRST_START_TEXT = "Enter your master password to continue.";

export function UnlockScreen() {
  const { status, lastLockReason, setStatus } = useVaultStore();
  const [password, setPassword] = useState("");
  const [error, setError] = useState<string>();
  const fieldId = useId();
  const errorId = useId();

  // A wrong password is shown under the field rather than as a toast.
  const unlockCommand = useCommand(() => vaultApi.unlock(password), {
    onSuccess: (next) => {
      setPassword("");
      setStatus(next);
    },
    onError: (err) => setError(errorMessage(err)),
  });
  const { run: biometric, busy: biometricBusy } = useCommand(vaultApi.biometricUnlock, { onSuccess: setStatus });
  const busy = unlockCommand.busy || biometricBusy;

  const unlock = async () => {
    if (password === "" || busy) return;
    setError(undefined);
    await unlockCommand.run();
  };

  return (
    <div className="flex h-full flex-col">
      <div className="titlebar-drag h-8 shrink-0" />
      <div className="flex flex-1 items-center justify-center p-6">
        <Card className="w-full max-w-sm animate-fade-in">
          <CardContent className="flex flex-col gap-5 pt-6">
            <div className="flex flex-col items-center gap-2 text-center">
              <div className="flex size-12 items-center justify-center rounded-full bg-primary/15">
                <Lock className="size-6 text-primary" aria-hidden />
              </div>
              <h1 className="text-xl font-semibold">Vault locked</h1>
              <p className="text-sm text-muted-foreground">
                {lastLockReason ? (LOCK_REASON_TEXT[lastLockReason] ?? FIRST_START_TEXT) : FIRST_START_TEXT}
              </p>
            </div>
            <form
              className="flex flex-col gap-3"
              onSubmit={(e) => {
                e.preventDefault();
                void unlock();
              }}
            >
              <div className="flex flex-col gap-2">
                <Label htmlFor={fieldId}>Master password</Label>
                <Input
                  id={fieldId}
                  type="password"
                  autoFocus
                  autoComplete="current-password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  aria-invalid={error ? true : undefined}
                  aria-describedby={error ? errorId : undefined}
                />
                {error && (
                  <p id={errorId} className="text-xs text-destructive">
                    {error}
                  </p>
                )}
              </div>
              <Button type="submit" className="w-full" disabled={password === ""} loading={busy}>
                Unlock
              </Button>
              {status?.biometricEnabled && (
                <Button variant="outline" className="w-full" disabled={busy} onClick={() => void biometric()}>
                  <Fingerprint aria-hidden /> Unlock with Touch ID
                </Button>
              )}
            </form>
          </CardContent>
        </Card>
      </div>
    </div>
  );
}
