// The credentials list's search, filters, sort and grouping, over the list as the program sent it,
// and its table's columns.
import type { ColumnSpec } from "@/lib/fitColumns";
import { formatDateTime, maskShort, relativeTime } from "@/lib/format";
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

export type CredentialColumn =
  "name" | "user" | "key" | "scope" | "environment" | "owner" | "status" | "created" | "verified";

/**
 * The table's columns in their order. The name (with its workspace and account) and the IAM user
 * name get the room first; the badges, the masked key and the dates are as wide as they are; the
 * bucket scope and the owner take what is left. When the box is too narrow for all of them, the
 * verified time gives way first, then the owner, the creation date, the key and the bucket scope.
 */
export const CREDENTIAL_COLUMNS: readonly (ColumnSpec<CredentialColumn> & { label: string; sort?: SortKey })[] = [
  { id: "name", label: "Name", sort: "name", fit: "grow", floorRem: 20 },
  { id: "user", label: "IAM user", fit: "grow", floorRem: 7 },
  { id: "key", label: "Access key", fit: "content", givesWay: 4 },
  { id: "scope", label: "Bucket scope", fit: "fill", floorRem: 6, givesWay: 5 },
  { id: "environment", label: "Env", sort: "environment", fit: "content" },
  { id: "owner", label: "Owner", fit: "fill", floorRem: 5, givesWay: 2 },
  { id: "status", label: "Status", sort: "status", fit: "content" },
  { id: "created", label: "Created", sort: "createdAt", fit: "content", givesWay: 3 },
  { id: "verified", label: "Verified", fit: "content", givesWay: 1 },
];

/** The texts a row shows, as the table writes them. */
export function rowTexts(c: CredentialWire, lookups: Lookups, now = Date.now()) {
  const { key, more } = shownKey(c);
  return {
    name: c.metadata.name,
    where: `${workspaceName(c, lookups)} · ${accountLabel(c, lookups)}`,
    user: c.userName,
    key: key ? maskShort(key.accessKeyId) : "—",
    more,
    scope: c.policyConfig.buckets.map((b) => ({
      name: b.name,
      prefixes: (b.prefixes?.length ?? 0) > 0 ? `/${b.prefixes!.join(", ")}` : "",
    })),
    actions: `${c.policyConfig.actions.length} actions`,
    environment: c.metadata.environment,
    owner: c.metadata.owner || "—",
    status: c.status,
    created: formatDateTime(c.createdAt, false),
    verified: relativeTime(c.lastVerifiedAt, now),
  };
}
