// The page's reaction to the three events the program pushes.
import type { QueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import type { EventName, LockReason, SweepSummary } from "@/platform/contract.generated";
import { useVaultStore } from "@/stores/vault";
import { subscribeEvent } from "./invoke";
import { dropAllQueries, invalidate, queryKeys } from "./query";

export const EVENT_VAULT_LOCKED = "vault-locked" satisfies EventName;
export const EVENT_RECONCILE_COMPLETE = "reconcile-complete" satisfies EventName;
export const EVENT_DATA_RESTORED = "data-restored" satisfies EventName;

export function onVaultLocked(client: QueryClient, reason: LockReason): void {
  useVaultStore.getState().markLocked(reason);
  dropAllQueries(client);
  if (reason !== "manual") {
    toast.info("Vault locked", {
      description: reason === "sleep" ? "The computer went to sleep." : "Inactivity timeout reached.",
    });
  }
}

export function onReconcileComplete(client: QueryClient, summary: SweepSummary | null): void {
  void invalidate(client, queryKeys.credentials, queryKeys.dashboard, queryKeys.reconcile);
  const changed = Array.isArray(summary?.changed) ? summary.changed : [];
  if (changed.length > 0) {
    toast.info(`Reconciliation: ${changed.length} credential(s) changed state`, {
      description: changed.slice(0, 3).join(" · "),
    });
  }
}

export function onDataRestored(client: QueryClient): void {
  void invalidate(client);
}

/** Subscribes to all three events; resolves with one operation that unsubscribes all three. */
export async function subscribeProgramEvents(client: QueryClient): Promise<() => void> {
  const stops = await Promise.all([
    subscribeEvent(EVENT_VAULT_LOCKED, (reason) => onVaultLocked(client, reason)),
    subscribeEvent(EVENT_RECONCILE_COMPLETE, (s) => onReconcileComplete(client, s)),
    subscribeEvent(EVENT_DATA_RESTORED, () => onDataRestored(client)),
  ]);
  return () => stops.forEach((stop) => stop());
}
