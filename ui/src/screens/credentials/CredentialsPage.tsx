// Every managed credential in one read-only table, with search, filters, grouping and sorting.
import { ArrowUpDown, KeyRound, Plus, Search } from "lucide-react";
import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { EmptyState, ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { CredentialStatusBadge } from "@/components/status";
import { Truncate } from "@/components/truncate";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Select } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { cn } from "@/lib/cn";
import { useAccounts, useCredentials, useWorkspaces } from "@/lib/query";
import { credentialStatus } from "@/lib/status";
import type { CredentialWire } from "@/lib/types";
import { FittedColumns, useFittedColumns, type FittedTable } from "@/lib/useFittedColumns";
import {
  ALL,
  ariaSort,
  CREDENTIAL_COLUMNS,
  filterCredentials,
  groupCredentials,
  initialFilters,
  initialSort,
  nextSort,
  rowTexts,
  sortCredentials,
  type CredentialColumn,
  type Filters,
  type Group,
  type Grouping,
  type Lookups,
  type Sort,
  type SortKey,
} from "./credentialsList";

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

  const groups: Group[] = credentials.data
    ? groupCredentials(sortCredentials(filterCredentials(credentials.data, filters), sort), grouping, lookups)
    : [];
  // Every group's table has the same columns, fitted to what all of them show.
  const fit = useFittedColumns(
    CREDENTIAL_COLUMNS,
    JSON.stringify(groups.map((g) => g.items.map((c) => rowTexts(c, lookups)))),
  );

  let body;
  if (credentials.isPending) body = <ListSkeleton rows={6} />;
  else if (credentials.isError)
    body = <ErrorState error={credentials.error} onRetry={() => void credentials.refetch()} />;
  else if (groups.length === 0 || groups[0].items.length === 0) {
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
        {groups.map((group) => (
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
              fit={fit}
            />
          </section>
        ))}
      </div>
    );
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

// The table fits the page area without scrolling sideways, its columns as wide as what they hold:
// the name and the IAM user name whole as long as there is room, the less needed columns giving
// way first on narrower windows (CREDENTIAL_COLUMNS). A value cut for want of room keeps its full
// text on hover.
function CredentialTable({
  items,
  lookups,
  sort,
  onSort,
  fit,
}: {
  items: CredentialWire[];
  lookups: Lookups;
  sort: Sort;
  onSort: (key: SortKey) => void;
  fit: FittedTable<CredentialColumn>;
}) {
  const navigate = useNavigate();
  const columns = CREDENTIAL_COLUMNS.filter((col) => fit.shows(col.id));
  return (
    <div className="overflow-x-auto rounded-lg border">
      <table data-fitted={fit.id} key={fit.key} className={cn("text-sm", fit.className)} style={fit.style}>
        <FittedColumns columns={fit.columns} />
        <thead className="bg-muted/40 text-left text-xs whitespace-nowrap text-muted-foreground">
          <tr>
            {columns.map((col) => (
              <th
                key={col.id}
                data-column={col.id}
                className="truncate px-2 py-2 font-medium"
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
                  <span>{col.label}</span>
                )}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {items.map((c) => {
            const open = () => navigate(`/credentials/${c.id}`);
            const t = rowTexts(c, lookups);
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
                  {/* The name stays whole; the workspace and account under it are cut first. */}
                  <Truncate as="div" text={t.name} className="font-medium" data-whole="name" />
                  <Truncate as="div" text={t.where} className="text-xs text-muted-foreground" />
                </td>
                <Truncate as="td" text={t.user} className="px-2 py-2 font-mono text-xs" />
                {fit.shows("key") && (
                  <td className="px-2 py-2 font-mono text-xs whitespace-nowrap">
                    {t.key}
                    {t.more > 0 && (
                      <Badge variant="muted" className="ml-1">
                        +{t.more}
                      </Badge>
                    )}
                  </td>
                )}
                {fit.shows("scope") && (
                  <td className="px-2 py-2">
                    {t.scope.map((b) => (
                      <Truncate key={b.name} as="div" text={b.name + b.prefixes} className="font-mono text-xs">
                        {b.name}
                        {b.prefixes && <span className="text-muted-foreground">{b.prefixes}</span>}
                      </Truncate>
                    ))}
                    <Truncate as="div" text={t.actions} className="text-xs text-muted-foreground" />
                  </td>
                )}
                <td className="px-2 py-2">
                  <Badge variant={t.environment === "production" ? "warning" : "muted"}>{t.environment}</Badge>
                </td>
                {fit.shows("owner") && <Truncate as="td" text={t.owner} className="px-2 py-2" />}
                <td className="px-2 py-2">
                  <CredentialStatusBadge status={t.status} />
                </td>
                {fit.shows("created") && <td className="px-2 py-2 whitespace-nowrap">{t.created}</td>}
                {fit.shows("verified") && <td className="px-2 py-2 whitespace-nowrap">{t.verified}</td>}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
