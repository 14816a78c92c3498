// The bucket table's search, sort, columns and the accounts a discovery run covers.
import type { ColumnSpec } from "@/lib/fitColumns";
import type { AwsAccount, BucketAccess, CachedBucket } from "@/lib/types";

export const ALL_ACCOUNTS = "all";

/** What the new-credential wizard reads from the navigation to preselect the account and bucket. */
export type BucketNavigationState = { accountPk: string; bucket: string };

export type SortKey = "name" | "region" | "account" | "creationDate";
export type Sort = { key: SortKey; dir: 1 | -1 };

export const INITIAL_SORT: Sort = { key: "name", dir: 1 };

export const accessBadge: Record<
  BucketAccess,
  { label: string; color: "success" | "destructive" | "warning" | "muted" }
> = {
  accessible: { label: "Accessible", color: "success" },
  forbidden: { label: "Forbidden", color: "destructive" },
  missing: { label: "Not found", color: "warning" },
  unknown: { label: "Not checked", color: "muted" },
};

export const NO_ACCOUNT_TO_DISCOVER = "No connected accounts to discover buckets from.";

/** Every connected account in list order, or the one chosen in the filter whatever its status. */
export function accountsToDiscover(accounts: AwsAccount[], filter: string): string[] {
  if (filter !== ALL_ACCOUNTS) return [filter];
  return accounts.filter((a) => a.status === "connected").map((a) => a.id);
}

export function accountName(accounts: AwsAccount[] | undefined, accountPk: string): string {
  return accounts?.find((a) => a.id === accountPk)?.displayName ?? "unknown account";
}

/** Buckets whose name or region contains the trimmed, lower-cased search text. */
export function searchBuckets(buckets: CachedBucket[], search: string): CachedBucket[] {
  const term = search.trim().toLowerCase();
  if (term === "") return buckets;
  return buckets.filter((b) => b.name.includes(term) || (b.region ?? "").includes(term));
}

export function sortBuckets(buckets: CachedBucket[], sort: Sort, accounts: AwsAccount[] | undefined): CachedBucket[] {
  const value = (b: CachedBucket): string => {
    switch (sort.key) {
      case "name":
        return b.name;
      case "region":
        return b.region ?? "";
      case "account":
        return accountName(accounts, b.accountPk);
      case "creationDate":
        return b.creationDate ?? "";
    }
  };
  return [...buckets].sort((a, b) => value(a).localeCompare(value(b)) * sort.dir);
}

/** A click on a column header: sort by it ascending, or reverse it when it already sorts. */
export function nextSort(current: Sort, key: SortKey): Sort {
  return current.key === key ? { key, dir: current.dir === 1 ? -1 : 1 } : { key, dir: 1 };
}

export const discoveredToast = (total: number): string => `Discovered ${total} ${total === 1 ? "bucket" : "buckets"}`;

/** Rows are told apart by account and name together. */
export const bucketKey = (b: { accountPk: string; name: string }): string => `${b.accountPk}\u0000${b.name}`;

export type BucketColumn = "name" | "region" | "account" | "created" | "access" | "versioning" | "fetched" | "actions";

/**
 * The table's columns in their order. The bucket's name, then its account's name, get the room
 * first; the region, dates, badges and buttons are as wide as they are. When the box is too
 * narrow for all of them, the fetch time gives way first, then the versioning, the creation date
 * and the region.
 */
export const BUCKET_COLUMNS: readonly (ColumnSpec<BucketColumn> & {
  label: string;
  sort?: SortKey;
  right?: boolean;
})[] = [
  { id: "name", label: "Bucket", sort: "name", fit: "grow", floorRem: 8 },
  { id: "region", label: "Region", sort: "region", fit: "content", givesWay: 4 },
  { id: "account", label: "Account", sort: "account", fit: "grow", floorRem: 6 },
  { id: "created", label: "Created", sort: "creationDate", fit: "content", givesWay: 3 },
  { id: "access", label: "Access", fit: "content" },
  { id: "versioning", label: "Versioning", fit: "content", givesWay: 2 },
  { id: "fetched", label: "Fetched", fit: "content", givesWay: 1, right: true },
  { id: "actions", label: "Actions", fit: "content" },
];
