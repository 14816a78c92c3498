// The credentials list's search, filters, sort and grouping, over the list as the program sent it.
import type { AccessKey, AwsAccount, CredentialWire, Workspace } from "@/lib/types";

export const ALL = "__all__";

export type Filters = { search: string; status: string; workspace: string; environment: string };
export const initialFilters: Filters = { search: "", status: ALL, workspace: ALL, environment: ALL };

export type SortKey = "name" | "environment" | "status" | "createdAt";
export type Sort = { key: SortKey; direction: 1 | -1 };
export const initialSort: Sort = { key: "createdAt", direction: -1 };

export type Grouping = "none" | "workspace" | "account" | "bucket";

export type Lookups = { workspaces: readonly Workspace[]; accounts: readonly AwsAccount[] };

export function workspaceName(c: CredentialWire, lookups: Lookups): string {
  return lookups.workspaces.find((w) => w.id === c.workspaceId)?.name ?? "—";
}

export function accountLabel(c: CredentialWire, lookups: Lookups): string {
  const account = lookups.accounts.find((a) => a.id === c.accountPk);
  return account ? account.displayName : `${c.awsAccountId} (removed)`;
}

/** Every text the search looks through, deleted keys' ids included. */
export function searchText(c: CredentialWire): string {
  const m = c.metadata;
  return [
    m.name,
    c.userName,
    m.owner,
    m.application,
    m.purpose,
    c.awsAccountId,
    ...c.policyConfig.buckets.map((b) => b.name),
    ...c.keys.map((k) => k.accessKeyId),
  ]
    .map((t) => t ?? "")
    .join(" ")
    .toLowerCase();
}

export function filterCredentials(list: readonly CredentialWire[], f: Filters): CredentialWire[] {
  const needle = f.search.trim().toLowerCase();
  return list.filter(
    (c) =>
      (f.status === ALL || c.status === f.status) &&
      (f.workspace === ALL || c.workspaceId === f.workspace) &&
      (f.environment === ALL || c.metadata.environment === f.environment) &&
      (needle === "" || searchText(c).includes(needle)),
  );
}

function sortValue(c: CredentialWire, key: SortKey): string {
  switch (key) {
    case "name":
      return c.metadata.name;
    case "environment":
      return c.metadata.environment;
    case "status":
      return c.status;
    default:
      return c.createdAt;
  }
}

export function sortCredentials(list: readonly CredentialWire[], sort: Sort): CredentialWire[] {
  return [...list].sort((a, b) => sortValue(a, sort.key).localeCompare(sortValue(b, sort.key)) * sort.direction);
}

/** A click on a column header: that column ascending, or the other direction when already sorted by it. */
export function nextSort(current: Sort, key: SortKey): Sort {
  return current.key === key ? { key, direction: current.direction === 1 ? -1 : 1 } : { key, direction: 1 };
}

export function ariaSort(current: Sort, key: SortKey): "ascending" | "descending" | "none" {
  if (current.key !== key) return "none";
  return current.direction === 1 ? "ascending" : "descending";
}

export type Group = { name: string | null; items: CredentialWire[] };

function groupName(c: CredentialWire, grouping: Grouping, lookups: Lookups): string {
  if (grouping === "workspace") return workspaceName(c, lookups);
  if (grouping === "account") return accountLabel(c, lookups);
  const names = c.policyConfig.buckets.map((b) => b.name);
  return names.length > 0 ? names.join(", ") : "—";
}

/** Groups in the order of their first credential in the (sorted) list. */
export function groupCredentials(list: readonly CredentialWire[], grouping: Grouping, lookups: Lookups): Group[] {
  if (grouping === "none") return [{ name: null, items: [...list] }];
  const groups = new Map<string, CredentialWire[]>();
  for (const c of list) {
    const name = groupName(c, grouping, lookups);
    const items = groups.get(name);
    if (items) items.push(c);
    else groups.set(name, [c]);
  }
  return [...groups].map(([name, items]) => ({ name, items }));
}

/** The key a row shows: of the keys not deleted, the first active one, else the first; and how many more there are. */
export function shownKey(c: CredentialWire): { key: AccessKey | undefined; more: number } {
  const live = c.keys.filter((k) => k.awsStatus !== "deleted");
  return { key: live.find((k) => k.awsStatus === "active") ?? live[0], more: Math.max(0, live.length - 1) };
}
