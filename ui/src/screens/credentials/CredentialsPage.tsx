// Every managed credential in one read-only table, with search, filters, grouping and sorting.
import { ArrowUpDown, KeyRound, Plus, Search } from "lucide-react";
import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { EmptyState, ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { CredentialStatusBadge } from "@/components/status";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Select } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { cn } from "@/lib/cn";
import { formatDateTime, maskSecret, relativeTime } from "@/lib/format";
import { useAccounts, useCredentials, useWorkspaces } from "@/lib/query";
import { credentialStatus } from "@/lib/status";
import type { CredentialWire } from "@/lib/types";
import { useWidthBand } from "@/lib/useWidthBand";
import {
  accountLabel,
  ALL,
  ariaSort,
  filterCredentials,
  groupCredentials,
  initialFilters,
  initialSort,
  nextSort,
  shownKey,
  sortCredentials,
  workspaceName,
  type Filters,
  type Grouping,
  type Lookups,
  type Sort,
  type SortKey,
} from "./credentialsList";

// Container widths (of the table's box) below which columns give way, in the classes and in pixels.
const MEDIUM_HIDDEN = "@max-[60rem]:hidden";
const NARROW_HIDDEN = "@max-[48rem]:hidden";
const BANDS = [960, 768] as const;

const generateLink = (
  <Button asChild>
    <Link to="/credentials/new">
      <Plus aria-hidden /> Generate credentials
    </Link>
  </Button>
);

export function CredentialsPage() {
  const credentials = useCredentials();
  const workspaces = useWorkspaces();
  const accounts = useAccounts();
  const [filters, setFilters] = useState<Filters>(initialFilters);
  const [grouping, setGrouping] = useState<Grouping>("none");
  const [sort, setSort] = useState<Sort>(initialSort);
  const lookups: Lookups = { workspaces: workspaces.data ?? [], accounts: accounts.data ?? [] };
  const set = (member: keyof Filters) => (value: string) => setFilters({ ...filters, [member]: value });

  let body;
  if (credentials.isPending) body = <ListSkeleton rows={6} />;
  else if (credentials.isError)
    body = <ErrorState error={credentials.error} onRetry={() => void credentials.refetch()} />;
  else {
    const shown = sortCredentials(filterCredentials(credentials.data, filters), sort);
    if (shown.length === 0) {
      body =
        credentials.data.length > 0 ? (
          <EmptyState icon={KeyRound} title="No credentials match" description="Adjust the filters." />
        ) : (
          <EmptyState
            icon={KeyRound}
            title="No credentials yet"
            description="Generate a bucket-scoped IAM user and access key with the wizard."
            action={generateLink}
          />
        );
    } else {
      body = (
        <div className="flex flex-col gap-6">
          {groupCredentials(shown, grouping, lookups).map((group) => (
            <section key={group.name ?? ""} className="flex flex-col gap-2">
              {group.name !== null && (
                <h2 className="text-sm font-semibold text-muted-foreground" data-testid="group-heading">
                  {group.name}
                </h2>
              )}
              <CredentialTable
                items={group.items}
                lookups={lookups}
                sort={sort}
                onSort={(k) => setSort(nextSort(sort, k))}
              />
            </section>
          ))}
        </div>
      );
    }
  }

  return (
    <>
      <PageHeader
        title="Credentials"
        description="One IAM user per credential, each with its own least-privilege policy. All keys under an IAM user share that user's permissions."
        actions={generateLink}
      />
      <div className="mb-4 flex flex-wrap items-center gap-2">
        <div className="relative min-w-64 flex-1">
          <Search className="absolute left-2.5 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            className="pl-8"
            aria-label="Search credentials"
            placeholder="Search name, IAM user, bucket, owner, key ID…"
            value={filters.search}
            onChange={(e) => set("search")(e.target.value)}
          />
        </div>
        <Select
          label="Status"
          className="w-44"
          value={filters.status}
          onValueChange={set("status")}
          options={[
            { value: ALL, label: "All statuses" },
            ...Object.entries(credentialStatus).map(([value, e]) => ({ value, label: e.label })),
          ]}
        />
        <Select
          label="Workspace"
          className="w-44"
          value={filters.workspace}
          onValueChange={set("workspace")}
          options={[
            { value: ALL, label: "All workspaces" },
            ...lookups.workspaces.map((w) => ({ value: w.id, label: w.name })),
          ]}
        />
        <Select
          label="Environment"
          className="w-44"
          value={filters.environment}
          onValueChange={set("environment")}
          options={[
            { value: ALL, label: "All environments" },
            { value: "development", label: "Development" },
            { value: "staging", label: "Staging" },
            { value: "production", label: "Production" },
          ]}
        />
        <Select
          label="Grouping"
          className="w-44"
          value={grouping}
          onValueChange={(v) => setGrouping(v as Grouping)}
          options={[
            { value: "none", label: "No grouping" },
            { value: "workspace", label: "Group by workspace" },
            { value: "account", label: "Group by account" },
            { value: "bucket", label: "Group by bucket" },
          ]}
        />
      </div>
      {body}
    </>
  );
}

// The table fits the page area without scrolling sideways: fixed widths for the columns whose
// values have a known length (key ids, badges, dates), the rest share what is left and cut long
// values with an ellipsis, their full text on hover. On narrower windows the least needed
// columns give way first, so Status stays in view at the smallest window.
const COLUMNS: { label: string; sort?: SortKey; className?: string }[] = [
  { label: "Name", sort: "name" },
  { label: "IAM user" },
  { label: "Access key", className: `w-[10.5rem] ${NARROW_HIDDEN}` },
  { label: "Bucket scope" },
  { label: "Env", sort: "environment", className: "w-28" },
  { label: "Owner", className: MEDIUM_HIDDEN },
  { label: "Status", sort: "status", className: "w-40" },
  { label: "Created", sort: "createdAt", className: `w-28 ${NARROW_HIDDEN}` },
  { label: "Verified", className: `w-28 ${MEDIUM_HIDDEN}` },
];

function CredentialTable({
  items,
  lookups,
  sort,
  onSort,
}: {
  items: CredentialWire[];
  lookups: Lookups;
  sort: Sort;
  onSort: (key: SortKey) => void;
}) {
  const navigate = useNavigate();
  const [box, band] = useWidthBand(BANDS);
  return (
    <div ref={box} className="@container overflow-x-auto rounded-lg border">
      <table key={band} className="w-full table-fixed text-sm">
        <thead className="bg-muted/40 text-left text-xs whitespace-nowrap text-muted-foreground">
          <tr>
            {COLUMNS.map((col) => (
              <th
                key={col.label}
                className={cn("truncate px-2 py-2 font-medium", col.className)}
                aria-sort={col.sort ? ariaSort(sort, col.sort) : undefined}
              >
                {col.sort ? (
                  <button
                    type="button"
                    className="inline-flex items-center gap-1 hover:text-foreground"
                    onClick={() => onSort(col.sort!)}
                  >
                    {col.label} <ArrowUpDown className="size-3" aria-hidden />
                  </button>
                ) : (
                  col.label
                )}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {items.map((c) => {
            const open = () => navigate(`/credentials/${c.id}`);
            const { key, more } = shownKey(c);
            const where = `${workspaceName(c, lookups)} · ${accountLabel(c, lookups)}`;
            const owner = c.metadata.owner || "—";
            const shownKeyText = (key ? maskSecret(key.accessKeyId) : "—") + (more > 0 ? ` +${more}` : "");
            const created = formatDateTime(c.createdAt, false);
            const verified = relativeTime(c.lastVerifiedAt);
            return (
              <tr
                key={c.id}
                className="cursor-default border-t align-top hover:bg-accent/40"
                tabIndex={0}
                data-testid="credential-row"
                onClick={open}
                onKeyDown={(e) => e.key === "Enter" && open()}
              >
                <td className="px-2 py-2">
                  <div className="truncate font-medium" title={c.metadata.name}>
                    {c.metadata.name}
                  </div>
                  <div className="truncate text-xs text-muted-foreground" title={where}>
                    {where}
                  </div>
                </td>
                <td className="truncate px-2 py-2 font-mono text-xs" title={c.userName}>
                  {c.userName}
                </td>
                <td className={cn("truncate px-2 py-2 font-mono text-xs", NARROW_HIDDEN)} title={shownKeyText}>
                  {key ? maskSecret(key.accessKeyId) : "—"}
                  {more > 0 && (
                    <Badge variant="muted" className="ml-1">
                      +{more}
                    </Badge>
                  )}
                </td>
                <td className="px-2 py-2">
                  {c.policyConfig.buckets.map((b) => {
                    const prefixes = (b.prefixes?.length ?? 0) > 0 ? `/${b.prefixes!.join(", ")}` : "";
                    return (
                      <div key={b.name} className="truncate font-mono text-xs" title={b.name + prefixes}>
                        {b.name}
                        {prefixes && <span className="text-muted-foreground">{prefixes}</span>}
                      </div>
                    );
                  })}
                  <div className="truncate text-xs text-muted-foreground">{c.policyConfig.actions.length} actions</div>
                </td>
                <td className="px-2 py-2">
                  <Badge variant={c.metadata.environment === "production" ? "warning" : "muted"}>
                    {c.metadata.environment}
                  </Badge>
                </td>
                <td className={cn("truncate px-2 py-2", MEDIUM_HIDDEN)} title={owner}>
                  {owner}
                </td>
                <td className="px-2 py-2">
                  <CredentialStatusBadge status={c.status} />
                </td>
                <td className={cn("truncate px-2 py-2", NARROW_HIDDEN)} title={created}>
                  {created}
                </td>
                <td className={cn("truncate px-2 py-2", MEDIUM_HIDDEN)} title={verified}>
                  {verified}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
