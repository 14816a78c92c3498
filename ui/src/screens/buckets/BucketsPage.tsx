// S3 buckets: the remembered buckets of every account, refreshed from AWS on
// request, inspected one at a time and handed to the new-credential wizard.
import { useQueryClient } from "@tanstack/react-query";
import { ArrowUpDown, Database, KeyRound, RefreshCw, ScanSearch, Search } from "lucide-react";
import { useState } from "react";
import { Link } from "react-router";
import { toast } from "sonner";
import { EmptyState, ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { Truncate } from "@/components/truncate";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Select } from "@/components/ui/controls";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { cn } from "@/lib/cn";
import { bucketsApi } from "@/lib/api";
import { AppError, errorMessage } from "@/lib/errors";
import { formatDateTime, relativeTime } from "@/lib/format";
import { invalidate, queryKeys, useAccounts, useBuckets } from "@/lib/query";
import { useBusyIds } from "@/lib/useBusyIds";
import { useCommand } from "@/lib/useCommand";
import { FittedColumns, useFittedColumns } from "@/lib/useFittedColumns";
import type { BucketAccess, BucketInspection, CachedBucket } from "@/lib/types";
import {
  ALL_ACCOUNTS,
  BUCKET_COLUMNS,
  INITIAL_SORT,
  NO_ACCOUNT_TO_DISCOVER,
  accessBadge,
  accountName,
  accountsToDiscover,
  bucketKey,
  discoveredToast,
  nextSort,
  searchBuckets,
  sortBuckets,
  type BucketNavigationState,
  type Sort,
} from "./buckets";

const AWS_FAILURE_TOAST_MS = 8000;

// The program keeps the access word as stored text; a word this screen does not know shows no badge.
function AccessBadge({ access }: { access: string }) {
  const entry = accessBadge[access as BucketAccess] as (typeof accessBadge)[BucketAccess] | undefined;
  return entry ? <Badge variant={entry.color}>{entry.label}</Badge> : null;
}

export function BucketsPage() {
  const client = useQueryClient();
  const accounts = useAccounts();
  const [filter, setFilter] = useState(ALL_ACCOUNTS);
  const buckets = useBuckets(filter === ALL_ACCOUNTS ? null : filter);
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<Sort>(INITIAL_SORT);
  // Marked per row, so that two inspections in flight each clear only their own mark.
  const inspecting = useBusyIds();
  const [inspection, setInspection] = useState<BucketInspection | null>(null);

  const discover = useCommand(
    async () => {
      const targets = accountsToDiscover(accounts.data ?? [], filter);
      if (targets.length === 0) throw new AppError("validation", NO_ACCOUNT_TO_DISCOVER);
      let total = 0;
      // One account after another; the first failure ends the run.
      for (const accountPk of targets) total += (await bucketsApi.discover(accountPk)).length;
      return total;
    },
    { invalidates: [queryKeys.buckets], success: discoveredToast, errorToast: { duration: AWS_FAILURE_TOAST_MS } },
  );
  const discovering = discover.busy;

  const inspect = async (bucket: CachedBucket) => {
    try {
      await inspecting.run(bucketKey(bucket), true, async () => {
        const result = await bucketsApi.inspect(bucket.accountPk, bucket.name);
        void invalidate(client, queryKeys.buckets);
        setInspection(result);
      });
    } catch (err) {
      toast.error(errorMessage(err));
    }
  };

  const refreshButton = (label: string, variant: "default" | "outline") => (
    <Button variant={variant} loading={discovering} onClick={() => void discover.run()}>
      {!discovering && <RefreshCw aria-hidden />} {label}
    </Button>
  );

  const rows = buckets.data ? sortBuckets(searchBuckets(buckets.data, search), sort, accounts.data) : [];
  const texts = (b: CachedBucket) => ({
    account: accountName(accounts.data, b.accountPk),
    created: formatDateTime(b.creationDate, false),
    fetched: relativeTime(b.fetchedAt),
  });
  const fit = useFittedColumns(
    BUCKET_COLUMNS,
    JSON.stringify(rows.map((b) => [b.name, b.region, b.accessible, b.versioning, texts(b)])),
  );
  const columns = BUCKET_COLUMNS.filter((col) => fit.shows(col.id));

  const header = (col: (typeof BUCKET_COLUMNS)[number]) => {
    const cell = "truncate px-2 py-2 font-medium";
    if (col.id === "actions") {
      return (
        <th key={col.id} data-column={col.id} className={cell}>
          <span className="sr-only">{col.label}</span>
        </th>
      );
    }
    if (!col.sort) {
      return (
        <th key={col.id} data-column={col.id} className={cn(cell, col.right ? "text-right" : "text-left")}>
          <span>{col.label}</span>
        </th>
      );
    }
    const key = col.sort;
    const state = sort.key === key ? (sort.dir === 1 ? "ascending" : "descending") : "none";
    return (
      <th key={col.id} data-column={col.id} aria-sort={state} className={cn(cell, "text-left")}>
        <button type="button" className="inline-flex items-center gap-1" onClick={() => setSort(nextSort(sort, key))}>
          {col.label}
          <ArrowUpDown className="size-3.5 opacity-60" aria-hidden />
        </button>
      </th>
    );
  };

  let body;
  if (buckets.isPending) body = <ListSkeleton />;
  else if (buckets.isError) body = <ErrorState error={buckets.error} onRetry={() => void buckets.refetch()} />;
  else {
    if (rows.length > 0) {
      body = (
        // The table fits the page area without scrolling sideways, its columns as wide as what
        // they hold: the bucket's name and then its account's name whole as long as there is
        // room, the less needed columns giving way first on narrower windows (BUCKET_COLUMNS). A
        // name cut for want of room keeps its full text on hover.
        <div className="overflow-x-auto rounded-lg border">
          <table data-fitted={fit.id} key={fit.key} className={cn("text-sm", fit.className)} style={fit.style}>
            <FittedColumns columns={fit.columns} />
            <thead className="border-b bg-muted/40 text-muted-foreground">
              <tr>{columns.map(header)}</tr>
            </thead>
            <tbody>
              {rows.map((b) => {
                const { account, created, fetched } = texts(b);
                return (
                  <tr key={bucketKey(b)} className="border-b last:border-b-0" data-testid="bucket-row">
                    <Truncate as="td" text={b.name} className="px-2 py-2 font-mono text-xs" data-selectable />
                    {fit.shows("region") && (
                      <td className="px-2 py-2 whitespace-nowrap">
                        {b.region ?? <span className="text-muted-foreground">unknown</span>}
                      </td>
                    )}
                    <Truncate as="td" text={account} className="px-2 py-2" />
                    {fit.shows("created") && (
                      <td className="px-2 py-2 whitespace-nowrap text-muted-foreground">{created}</td>
                    )}
                    <td className="px-2 py-2">
                      <AccessBadge access={b.accessible} />
                    </td>
                    {fit.shows("versioning") && <td className="px-2 py-2 whitespace-nowrap">{b.versioning ?? "—"}</td>}
                    {fit.shows("fetched") && (
                      <td className="px-2 py-2 text-right whitespace-nowrap text-muted-foreground">{fetched}</td>
                    )}
                    <td className="px-2 py-2">
                      <div className="flex justify-end gap-1">
                        <Button
                          variant="ghost"
                          size="sm"
                          loading={inspecting.isBusy(bucketKey(b))}
                          onClick={() => void inspect(b)}
                        >
                          {!inspecting.isBusy(bucketKey(b)) && <ScanSearch aria-hidden />} Inspect
                        </Button>
                        <Button variant="ghost" size="sm" asChild>
                          <Link
                            to="/credentials/new"
                            state={{ accountPk: b.accountPk, bucket: b.name } satisfies BucketNavigationState}
                          >
                            <KeyRound aria-hidden /> Credentials
                          </Link>
                        </Button>
                      </div>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      );
    } else if (buckets.data.length > 0) {
      body = <EmptyState icon={Database} title="No buckets match" description="Try a different search." />;
    } else {
      body = (
        <EmptyState
          icon={Database}
          title="No buckets discovered yet"
          description="Connect an account and refresh to list its buckets. If discovery is not permitted, you can still type a bucket name in the credential wizard."
          action={refreshButton("Discover buckets", "outline")}
        />
      );
    }
  }

  return (
    <>
      <PageHeader
        title="S3 Buckets"
        description="Buckets discovered from connected accounts. Discovery lists bucket metadata only and never reads objects."
        actions={refreshButton("Refresh from AWS", "default")}
      />
      <div className="mb-4 flex flex-wrap items-center gap-3">
        <div className="relative min-w-60 flex-1">
          <Search className="absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            className="pl-9"
            aria-label="Search buckets"
            placeholder="Search by name or region"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <Select
          label="Account"
          className="w-60"
          value={filter}
          onValueChange={setFilter}
          options={[
            { value: ALL_ACCOUNTS, label: "All accounts" },
            ...(accounts.data ?? []).map((a) => ({ value: a.id, label: a.displayName })),
          ]}
        />
      </div>
      {body}
      {inspection && <InspectionDialog inspection={inspection} onClose={() => setInspection(null)} />}
    </>
  );
}

function InspectionDialog({ inspection, onClose }: { inspection: BucketInspection; onClose: () => void }) {
  const { bucket, notes } = inspection;
  const tags = bucket.tags ?? [];
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="font-mono">{bucket.name}</DialogTitle>
          <DialogDescription>
            Metadata read with HeadBucket, GetBucketVersioning and GetBucketTagging. Objects are never listed.
          </DialogDescription>
        </DialogHeader>
        <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-2 text-sm">
          <dt className="text-muted-foreground">Region</dt>
          <dd>{bucket.region ?? "unknown"}</dd>
          <dt className="text-muted-foreground">Access</dt>
          <dd>
            <AccessBadge access={bucket.accessible} />
          </dd>
          <dt className="text-muted-foreground">Versioning</dt>
          <dd>{bucket.versioning ?? "unknown"}</dd>
          <dt className="text-muted-foreground">Created</dt>
          <dd>{formatDateTime(bucket.creationDate)}</dd>
          <dt className="text-muted-foreground">Tags</dt>
          <dd className="flex flex-wrap gap-1">
            {tags.length === 0
              ? "none"
              : tags.map(([key, value], i) => (
                  <Badge key={`${i}-${key}`} variant="outline" className="font-mono">
                    {key}={value}
                  </Badge>
                ))}
          </dd>
        </dl>
        {notes.length > 0 && (
          <ul className="list-disc pl-5 text-sm text-muted-foreground">
            {notes.map((n) => (
              <li key={n}>{n}</li>
            ))}
          </ul>
        )}
        <Button asChild className="self-start">
          <Link
            to="/credentials/new"
            state={{ accountPk: bucket.accountPk, bucket: bucket.name } satisfies BucketNavigationState}
          >
            <KeyRound aria-hidden /> Generate credentials for this bucket
          </Link>
        </Button>
      </DialogContent>
    </Dialog>
  );
}
