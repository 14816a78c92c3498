// Settings: every change is saved at once as the whole settings record.
import { useQueryClient } from "@tanstack/react-query";
import { Download, Fingerprint, KeyRound, Lock, Upload } from "lucide-react";
import { useState } from "react";
import { ErrorState, ListSkeleton, PageHeader, SettingRow } from "@/components/page";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Select, Switch, type SelectOption } from "@/components/ui/controls";
import { vaultApi, settingsApi } from "@/lib/api";
import { queryKeys, useSettings } from "@/lib/query";
import type { AppSettings, KdfSummary, Theme } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { UPDATE_ENDPOINT_HOST } from "@/platform/bridge";
import { themeOf, useUiStore } from "@/stores/ui";
import { useVaultStore } from "@/stores/vault";
import { ChangePasswordDialog, CreateBackupDialog, RestoreBackupDialog } from "./dialogs";
import { AUTO_LOCK_OPTIONS, CLIPBOARD_OPTIONS, RECONCILE_OPTIONS, ROTATION_OPTIONS, THEME_OPTIONS } from "./options";

export const BIOMETRIC_ERROR_TOAST_MS = 9000;

export function kdfDescription(kdf: KdfSummary | null | undefined): string {
  if (!kdf) return "";
  return `Format v${kdf.formatVersion} · ${kdf.algorithm} (${kdf.memoryMib} MiB, ${kdf.iterations} iterations, parallelism ${kdf.parallelism}) · AES-256-GCM`;
}

type OpenDialog = "password" | "backup" | "restore" | null;

export function SettingsPage() {
  const client = useQueryClient();
  const settings = useSettings();
  const status = useVaultStore((s) => s.status);
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const update = useCommand(settingsApi.update, {
    onSuccess: (stored) => {
      client.setQueryData(queryKeys.settings, stored);
      useUiStore.getState().setTheme(themeOf(stored.theme));
    },
  });
  const biometricCommand = useCommand(
    async (on: boolean) => {
      await (on ? vaultApi.biometricEnable() : vaultApi.biometricDisable());
      await useVaultStore.getState().refresh();
    },
    {
      invalidates: [queryKeys.settings],
      success: (_, on) => (on ? "Biometric unlock enabled" : "Biometric unlock disabled"),
      errorToast: { duration: BIOMETRIC_ERROR_TOAST_MS },
    },
  );

  if (settings.isPending) {
    return (
      <>
        <PageHeader title="Settings" />
        <ListSkeleton />
      </>
    );
  }
  if (settings.isError || !settings.data) {
    return (
      <>
        <PageHeader title="Settings" />
        <ErrorState error={settings.error ?? "No settings were returned."} onRetry={() => void settings.refetch()} />
      </>
    );
  }
  const current = settings.data;

  const save = (patch: Partial<AppSettings>) => update.run({ ...current, ...patch });

  const choice = (key: keyof AppSettings, options: SelectOption[], label: string) => (
    <Select
      label={label}
      className="w-40"
      value={String(current[key])}
      options={options}
      onValueChange={(v) => void save({ [key]: key === "theme" ? (v as Theme) : Number(v) })}
    />
  );

  const setBiometric = biometricCommand.run;

  return (
    <>
      <PageHeader title="Settings" />
      <div className="flex max-w-3xl flex-col gap-6">
        <Card>
          <CardHeader>
            <CardTitle>
              <Lock className="size-4" aria-hidden /> Vault
            </CardTitle>
            <CardDescription>{kdfDescription(status?.kdf)}</CardDescription>
          </CardHeader>
          <CardContent className="divide-y">
            <SettingRow label="Auto-lock after inactivity" hint="Clears decrypted secrets from memory.">
              {choice("autoLockMinutes", AUTO_LOCK_OPTIONS, "Auto-lock after inactivity")}
            </SettingRow>
            <SettingRow
              label="Lock when the computer sleeps"
              hint="Uses logind's sleep notification (PrepareForSleep) so the lock happens before sleep; without logind, the clock jump after wake-up is detected."
            >
              <Switch
                aria-label="Lock when the computer sleeps"
                checked={current.lockOnSleep}
                onCheckedChange={(v) => void save({ lockOnSleep: v })}
              />
            </SettingRow>
            <SettingRow
              label="Clear clipboard after copying a secret"
              hint="Only clears if the clipboard still holds the copied value."
            >
              {choice("clipboardClearSeconds", CLIPBOARD_OPTIONS, "Clear clipboard after copying a secret")}
            </SettingRow>
            <SettingRow label="Default rotation reminder" hint="Applied to newly generated credentials.">
              {choice("defaultRotationDays", ROTATION_OPTIONS, "Default rotation reminder")}
            </SettingRow>
            <SettingRow
              label="Biometric unlock (Touch ID)"
              hint={
                status?.biometricSupported
                  ? "Stores a wrapping key in the macOS Keychain protected by the enrolled biometrics. Requires a signed build."
                  : "Not available in this build. Biometric unlock is not supported on Linux yet and is planned for a later release."
              }
            >
              <Switch
                aria-label="Biometric unlock (Touch ID)"
                checked={status?.biometricEnabled ?? false}
                disabled={!status?.biometricSupported}
                onCheckedChange={(v) => void setBiometric(v)}
              />
            </SettingRow>
            <SettingRow
              label="Background reconciliation"
              hint="Re-verifies every credential against AWS shortly after unlock and on this interval. Accounts needing an MFA code are skipped."
            >
              {choice("autoReconcileHours", RECONCILE_OPTIONS, "Background reconciliation")}
            </SettingRow>
            <SettingRow
              label="Check for updates automatically"
              hint={`On launch and every 6 hours, from ${UPDATE_ENDPOINT_HOST}. Nothing else is sent.`}
            >
              <Switch
                aria-label="Check for updates automatically"
                checked={current.autoCheckUpdates}
                onCheckedChange={(v) => void save({ autoCheckUpdates: v })}
              />
            </SettingRow>
            <SettingRow label="Master password">
              <Button variant="outline" size="sm" onClick={() => setDialog("password")}>
                <KeyRound aria-hidden /> Change
              </Button>
            </SettingRow>
          </CardContent>
        </Card>

        <Card>
          <CardHeader>
            <CardTitle>
              <Fingerprint className="size-4" aria-hidden /> Backup &amp; restore
            </CardTitle>
            <CardDescription>
              Encrypted backups protect against losing this computer. Keep the backup password separate from the file.
            </CardDescription>
          </CardHeader>
          <CardContent className="flex flex-wrap gap-2">
            <Button variant="outline" onClick={() => setDialog("backup")}>
              <Download aria-hidden /> Create encrypted backup
            </Button>
            <Button variant="outline" onClick={() => setDialog("restore")}>
              <Upload aria-hidden /> Restore from backup
            </Button>
          </CardContent>
        </Card>

        <Card>
          <CardHeader>
            <CardTitle>Appearance</CardTitle>
          </CardHeader>
          <CardContent>
            <SettingRow label="Theme">{choice("theme", THEME_OPTIONS, "Theme")}</SettingRow>
          </CardContent>
        </Card>

        <Card>
          <CardHeader>
            <CardTitle>Security notes</CardTitle>
          </CardHeader>
          <CardContent className="flex flex-col gap-3 text-sm text-muted-foreground">
            <p>
              Data directory:{" "}
              <span className="font-mono text-foreground" data-selectable>
                {status?.dataDir}
              </span>
            </p>
            <p>
              Visible while locked: workspace and account names, account IDs, regions, IAM user/policy names and ARNs,
              access key IDs, policy documents, bucket cache and the activity log. Encrypted: AWS secret access keys,
              administrator secrets you entered, SSO tokens.
            </p>
            <p>
              Application-level encryption cannot fully defend against malware running as your user, memory inspection
              by a debugger, swap files or other apps reading the clipboard. Lock the vault when you step away and keep
              the OS updated.
            </p>
            <p>
              No telemetry is collected. The app only talks to AWS endpoints, and the update server when update checks
              are on.
            </p>
          </CardContent>
        </Card>
      </div>
      {dialog === "password" && <ChangePasswordDialog onClose={() => setDialog(null)} />}
      {dialog === "backup" && <CreateBackupDialog onClose={() => setDialog(null)} />}
      {dialog === "restore" && <RestoreBackupDialog onClose={() => setDialog(null)} />}
    </>
  );
}
