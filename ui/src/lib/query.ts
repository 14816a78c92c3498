// The query cache that holds command results for the screens, its shared
// queries, and the refresh rules after a change (stale marking by key prefix).
import { QueryClient, useQuery, type QueryKey } from "@tanstack/react-query";
import {
  accountsApi,
  auditApi,
  bucketsApi,
  credentialsApi,
  dashboardApi,
  insightsApi,
  policyApi,
  settingsApi,
  workspacesApi,
} from "./api";
import type { AuditQueryInput, PolicyConfig } from "./types";

export const STALE_TIME_MS = 5000;

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, staleTime: STALE_TIME_MS },
      mutations: { retry: false },
    },
  });
}

export const queryClient = createQueryClient();

export const queryKeys = {
  workspaces: ["workspaces"] as const,
  accounts: ["accounts"] as const,
  credentials: ["credentials"] as const,
  credential: (id: string) => ["credentials", id] as const,
  buckets: ["buckets"] as const,
  bucketList: (accountPk: string | null) => ["buckets", accountPk ?? "all"] as const,
  dashboard: ["dashboard"] as const,
  settings: ["settings"] as const,
  policyActions: ["policy", "actions"] as const,
  policyTemplates: ["policy", "templates"] as const,
  audit: ["audit"] as const,
  auditActions: ["audit", "actions"] as const,
  auditList: (query: AuditQueryInput) => ["audit", query] as const,
  reconcile: ["reconcile"] as const,
  lastSweep: ["reconcile", "last"] as const,
  permissionRequirements: ["permission-requirements"] as const,
  profiles: ["profiles"] as const,
  boundaries: (accountPk: string) => ["boundaries", accountPk] as const,
  policyPreview: (config: PolicyConfig) => ["policy-preview", config] as const,
  rotation: (id: string) => ["rotation", id] as const,
  deletionPlan: (id: string) => ["deletion-plan", id] as const,
};

/** Marks every cached query whose key begins with one of the given keys; no key marks everything. */
export function invalidate(client: QueryClient, ...keys: QueryKey[]): Promise<void> {
  if (keys.length === 0) return client.invalidateQueries();
  return Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey }))).then(() => undefined);
}

/** Drops every cached result at once (the vault locked: nothing read while unlocked stays in the page). */
export function dropAllQueries(client: QueryClient): void {
  client.cancelQueries();
  client.removeQueries();
}

export const useWorkspaces = () => useQuery({ queryKey: queryKeys.workspaces, queryFn: workspacesApi.list });
export const useAccounts = () => useQuery({ queryKey: queryKeys.accounts, queryFn: accountsApi.list });
export const useCredentials = () => useQuery({ queryKey: queryKeys.credentials, queryFn: credentialsApi.list });
export const useCredential = (id: string) =>
  useQuery({ queryKey: queryKeys.credential(id), queryFn: () => credentialsApi.get(id), enabled: id !== "" });
export const useBuckets = (accountPk: string | null) =>
  useQuery({ queryKey: queryKeys.bucketList(accountPk), queryFn: () => bucketsApi.cached(accountPk) });
export const useDashboard = () => useQuery({ queryKey: queryKeys.dashboard, queryFn: dashboardApi.get });
export const useSettings = () => useQuery({ queryKey: queryKeys.settings, queryFn: settingsApi.get });
export const usePolicyActions = () =>
  useQuery({ queryKey: queryKeys.policyActions, queryFn: policyApi.actions, staleTime: Infinity });
export const usePolicyTemplates = () =>
  useQuery({ queryKey: queryKeys.policyTemplates, queryFn: policyApi.templates, staleTime: Infinity });
export const useAuditActions = () => useQuery({ queryKey: queryKeys.auditActions, queryFn: auditApi.actions });
export const useLastSweep = () => useQuery({ queryKey: queryKeys.lastSweep, queryFn: insightsApi.lastSweep });
export const usePermissionRequirements = () =>
  useQuery({
    queryKey: queryKeys.permissionRequirements,
    queryFn: accountsApi.permissionRequirements,
    staleTime: Infinity,
  });
export const useAuditList = (query: AuditQueryInput) =>
  useQuery({ queryKey: queryKeys.auditList(query), queryFn: () => auditApi.list(query) });
