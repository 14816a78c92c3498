// Records and a ready host for screen tests.
import type { AppSettings, AwsAccount, Dashboard, VaultStatus, Workspace } from "@/lib/types";
import { useVaultStore } from "@/stores/vault";
import { useUiStore } from "@/stores/ui";
import { installFakeHost } from "./fakeHost";

export const unlockedStatus: VaultStatus = {
  initialized: true,
  unlocked: true,
  biometricSupported: false,
  biometricEnabled: false,
  idleSeconds: 0,
  kdf: { formatVersion: 1, algorithm: "argon2id", memoryMib: 64, iterations: 3, parallelism: 1 },
  dataDir: "/home/u/.local/share/orvane",
};

export const defaultSettings: AppSettings = {
  autoLockMinutes: 15,
  lockOnSleep: true,
  clipboardClearSeconds: 30,
  theme: "dark",
  biometricUnlockEnabled: false,
  defaultRotationDays: 90,
  autoCheckUpdates: false,
  autoReconcileHours: 4,
};

export const workspace = (id: string, name: string, extra: Partial<Workspace> = {}): Workspace => ({
  id,
  name,
  description: null,
  color: null,
  createdAt: "2026-01-01T00:00:00+00:00",
  updatedAt: "2026-01-01T00:00:00+00:00",
  ...extra,
});

export const account = (
  id: string,
  workspaceId: string,
  accountId: string | null,
  displayName: string,
  extra: Partial<AwsAccount> = {},
): AwsAccount => ({
  id,
  workspaceId,
  displayName,
  accountId,
  alias: null,
  authMethod: { type: "access_key", accessKeyId: "AKIAEXAMPLE", hasSessionToken: false },
  region: "us-east-1",
  status: "connected",
  statusMessage: null,
  callerArn: null,
  isRootIdentity: false,
  lastConnectedAt: null,
  notes: null,
  permissionChecks: [],
  createdAt: "2026-01-01T00:00:00+00:00",
  updatedAt: "2026-01-01T00:00:00+00:00",
  ...extra,
});

export const emptyDashboard: Dashboard = {
  workspaces: 0,
  accounts: 0,
  connectedAccounts: 0,
  managedIdentities: 0,
  activeKeys: 0,
  inactiveKeys: 0,
  rotationDue: [],
  attention: [],
  recentCredentials: [],
  recentActivity: [],
  accountHealth: [],
  orphanedRecords: [],
};

/** A host answering the start-up reads of an unlocked vault with empty lists. */
export function unlockedHost(settings: Partial<AppSettings> = {}) {
  useVaultStore.setState({ status: null, loading: true, lastLockReason: null });
  useUiStore.setState({ theme: "dark" });
  return installFakeHost()
    .on("vault_status", unlockedStatus)
    .on("settings_get", { ...defaultSettings, ...settings })
    .on("vault_touch", null)
    .on("vault_lock", { ...unlockedStatus, unlocked: false })
    .on("workspaces_list", [])
    .on("accounts_list", [])
    .on("credentials_list", [])
    .on("audit_list", [])
    .on("audit_actions", [])
    .on("dashboard_get", emptyDashboard)
    .on("reconcile_last", null)
    .on("buckets_cached", []);
}
