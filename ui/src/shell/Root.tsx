// The app root: start-up, the program's events, and the choice between the
// splash, setup, unlock and the shell.
import { useQueryClient } from "@tanstack/react-query";
import { ShieldCheck } from "lucide-react";
import { useCallback, useEffect } from "react";
import { Route, Routes } from "react-router";
import { toast } from "sonner";
import { vaultApi, settingsApi } from "@/lib/api";
import { toAppError } from "@/lib/errors";
import { subscribeProgramEvents } from "@/lib/events";
import { dropAllQueries } from "@/lib/query";
import { ActivityPage } from "@/screens/ActivityPage";
import { AccountsPage } from "@/screens/accounts/AccountsPage";
import { BucketsPage } from "@/screens/buckets/BucketsPage";
import { CredentialsPage, GenerateCredentialsWizard } from "@/screens/credentials";
import { CredentialDetailPage } from "@/screens/credential/CredentialDetailPage";
import { DashboardPage } from "@/screens/dashboard/DashboardPage";
import { SettingsPage } from "@/screens/settings/SettingsPage";
import { SetupScreen } from "@/screens/SetupScreen";
import { UnlockScreen } from "@/screens/UnlockScreen";
import { WorkspacesPage } from "@/screens/WorkspacesPage";
import { applyTheme, themeOf, useUiStore } from "@/stores/ui";
import { useVaultStore } from "@/stores/vault";
import { AppShell } from "./AppShell";

export function Splash() {
  return (
    <div className="flex h-full flex-col">
      <div className="titlebar-drag h-8 shrink-0" />
      <div className="flex flex-1 items-center justify-center">
        <ShieldCheck className="size-12 animate-pulse text-primary" aria-label="Loading" />
      </div>
    </div>
  );
}

export function Root() {
  const client = useQueryClient();
  const { status, loading } = useVaultStore();

  useEffect(() => {
    let active = true;
    let unsubscribe: (() => void) | undefined;
    void (async () => {
      try {
        await useVaultStore.getState().refresh();
      } catch (err) {
        toast.error(String(toAppError(err)));
      }
      try {
        const settings = await settingsApi.get();
        useUiStore.getState().setTheme(themeOf(settings.theme));
      } catch {
        applyTheme("dark");
      }
      const stop = await subscribeProgramEvents(client);
      if (active) unsubscribe = stop;
      else stop();
    })();
    return () => {
      active = false;
      unsubscribe?.();
    };
  }, [client]);

  const lock = useCallback(async () => {
    try {
      await vaultApi.lock();
    } catch {
      // The page locks itself whatever the program answered.
    }
    useVaultStore.getState().markLocked("manual");
    dropAllQueries(client);
  }, [client]);

  if (loading || !status) return <Splash />;
  if (!status.initialized) return <SetupScreen />;
  if (!status.unlocked) return <UnlockScreen />;
  return (
    <AppShell onLock={() => void lock()}>
      <Routes>
        <Route path="/" element={<DashboardPage />} />
        <Route path="/workspaces" element={<WorkspacesPage />} />
        <Route path="/accounts" element={<AccountsPage />} />
        <Route path="/buckets" element={<BucketsPage />} />
        <Route path="/credentials" element={<CredentialsPage />} />
        <Route path="/credentials/new" element={<GenerateCredentialsWizard />} />
        <Route path="/credentials/:id" element={<CredentialDetailPage />} />
        <Route path="/activity" element={<ActivityPage />} />
        <Route path="/settings" element={<SettingsPage />} />
      </Routes>
    </AppShell>
  );
}
