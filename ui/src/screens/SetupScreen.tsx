// First run: create the master password and the vault.
import { AlertTriangle, HardDrive, KeyRound, ShieldCheck } from "lucide-react";
import { useId, useState } from "react";
import { Button } from "@/components/ui/button";
import { Card, CardContent } from "@/components/ui/card";
import { Checkbox } from "@/components/ui/controls";
import { Input, Label } from "@/components/ui/input";
import { vaultApi } from "@/lib/api";
import { check, masterPasswordRules } from "@/lib/rules";
import type { PasswordStrength } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { useVaultStore } from "@/stores/vault";
import { PasswordInput } from "./PasswordInput";
import { PasswordStrengthMeter } from "./PasswordStrengthMeter";

const POINTS = [
  {
    icon: HardDrive,
    title: "Everything stays local",
    text: "Secrets are encrypted with AES-256-GCM and stored in a SQLite database in your user data folder. No cloud service, account or telemetry is involved. Internet access is only used to talk to AWS APIs, and to the update server when update checks are on.",
  },
  {
    icon: KeyRound,
    title: "Protected by a master password",
    text: "Your password is stretched with Argon2id into a key that wraps a random vault key. The password itself is never stored.",
  },
  {
    icon: AlertTriangle,
    title: "No recovery without the password",
    text: "If you lose the master password, the vault contents cannot be recovered. Keep an encrypted backup from Settings and store its password somewhere safe.",
  },
];

export function SetupScreen() {
  const [step, setStep] = useState<1 | 2>(1);
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [shown, setShown] = useState(false);
  const [understood, setUnderstood] = useState(false);
  const [strength, setStrength] = useState<PasswordStrength>();
  const ids = { password: useId(), confirm: useId(), tick: useId() };

  const issue = check(masterPasswordRules, { password, confirm });
  const canCreate = issue === undefined && understood && strength?.acceptable === true;

  const { run: create, busy } = useCommand(() => vaultApi.initialize(password), {
    success: "Vault created. It is unlocked for this session.",
    onSuccess: (status) => useVaultStore.getState().setStatus(status),
  });

  return (
    <div className="flex h-full flex-col">
      <div className="titlebar-drag h-8 shrink-0" />
      <div className="flex flex-1 items-center justify-center overflow-y-auto p-6">
        <div className="flex w-full max-w-xl animate-fade-in flex-col gap-6">
          <div className="flex flex-col items-center gap-3 text-center">
            <ShieldCheck className="size-10 text-primary" aria-hidden />
            <h1 className="text-2xl font-semibold">Welcome to Orvane</h1>
            <p className="text-sm text-muted-foreground">
              Manage AWS accounts, generate bucket-scoped IAM credentials and keep their secrets in an encrypted vault
              on this computer.
            </p>
          </div>
          <Card>
            <CardContent className="flex flex-col gap-5 pt-5">
              {step === 1 ? (
                <>
                  {POINTS.map(({ icon: Icon, title, text }) => (
                    <div key={title} className="flex gap-3">
                      <Icon className="mt-0.5 size-5 shrink-0 text-primary" aria-hidden />
                      <div className="flex flex-col gap-1">
                        <div className="font-medium">{title}</div>
                        <p className="text-sm text-muted-foreground">{text}</p>
                      </div>
                    </div>
                  ))}
                  <Button className="w-full" onClick={() => setStep(2)}>
                    Create master password
                  </Button>
                </>
              ) : (
                <form
                  className="flex flex-col gap-4"
                  onSubmit={(e) => {
                    e.preventDefault();
                    if (canCreate && !busy) void create();
                  }}
                >
                  <div className="flex flex-col gap-2">
                    <Label htmlFor={ids.password}>Master password</Label>
                    <PasswordInput
                      id={ids.password}
                      autoFocus
                      autoComplete="new-password"
                      placeholder="A long passphrase works best"
                      value={password}
                      onChange={(e) => setPassword(e.target.value)}
                      shown={shown}
                      onToggle={() => setShown((s) => !s)}
                    />
                    <PasswordStrengthMeter password={password} onResult={setStrength} />
                  </div>
                  <div className="flex flex-col gap-2">
                    <Label htmlFor={ids.confirm}>Confirm password</Label>
                    <Input
                      id={ids.confirm}
                      type={shown ? "text" : "password"}
                      autoComplete="new-password"
                      value={confirm}
                      onChange={(e) => setConfirm(e.target.value)}
                    />
                    {/* The line is always there, so the card keeps its height when the message comes and goes. */}
                    <p className="min-h-4 text-xs text-destructive" data-testid="confirm-message">
                      {confirm !== "" && issue}
                    </p>
                  </div>
                  <div className="flex items-start gap-3 rounded-md border border-warning/30 bg-warning/10 p-3">
                    <Checkbox
                      id={ids.tick}
                      checked={understood}
                      onCheckedChange={(v) => setUnderstood(v === true)}
                      className="mt-0.5"
                    />
                    <Label htmlFor={ids.tick} className="text-sm font-normal leading-snug">
                      I understand that losing this password may permanently prevent recovery of the vault contents.
                    </Label>
                  </div>
                  <div className="flex justify-between gap-2">
                    <Button variant="outline" onClick={() => setStep(1)}>
                      Back
                    </Button>
                    <Button type="submit" disabled={!canCreate} loading={busy}>
                      Create vault
                    </Button>
                  </div>
                </form>
              )}
            </CardContent>
          </Card>
        </div>
      </div>
    </div>
  );
}
