// The one client store of the vault's state; it decides which top-level view shows.
import { create } from "zustand";
import { vaultApi } from "@/lib/api";
import type { VaultStatus } from "@/lib/types";
import type { LockReason } from "@/platform/contract.generated";

export type { LockReason };

type VaultStore = {
  status: VaultStatus | null;
  loading: boolean;
  lastLockReason: LockReason | null;
  refresh: () => Promise<VaultStatus>;
  setStatus: (status: VaultStatus) => void;
  markLocked: (reason: LockReason) => void;
};

export const useVaultStore = create<VaultStore>((set) => ({
  status: null,
  loading: true,
  lastLockReason: null,
  refresh: async () => {
    const status = await vaultApi.status();
    set({ status, loading: false });
    return status;
  },
  setStatus: (status) => set({ status, loading: false, lastLockReason: null }),
  markLocked: (reason) =>
    set((s) => ({ lastLockReason: reason, status: s.status ? { ...s.status, unlocked: false } : s.status })),
}));
