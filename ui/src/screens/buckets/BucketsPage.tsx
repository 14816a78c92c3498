// S3 buckets: the remembered buckets of every account, refreshed from AWS on
// request, inspected one at a time and handed to the new-credential wizard.
import { useQueryClient } from "@tanstack/react-query";
import { ArrowUpDown, Database, KeyRound, RefreshCw, ScanSearch, Search } from "lucide-react";
import { useState } from "react";
import { Link } from "react-router";
import { toast } from "sonner";
import { EmptyState, ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Select } from "@/components/ui/controls";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { bucketsApi } from "@/lib/api";
import { AppError, errorMessage } from "@/lib/errors";
import { formatDateTime, relativeTime } from "@/lib/format";
import { invalidate, queryKeys, useAccounts, useBuckets } from "@/lib/query";
import { useCommand } from "@/lib/useCommand";
import type { BucketAccess, BucketInspection, CachedBucket } from "@/lib/types";
import {
  ALL_ACCOUNTS,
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
  type SortKey,
} from "./buckets";

const AWS_FAILURE_TOAST_MS = 8000;

function AccessBadge({ access }: { access: BucketAccess }) {
  const entry = accessBadge[access];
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
  const [inspecting, setInspecting] = useState<ReadonlySet<string>>(new Set());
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
    const key = bucketKey(bucket);
    setInspecting((s) => new Set(s).add(key));
    try {
      const result = await bucketsApi.inspect(bucket.accountPk, bucket.name);
      void invalidate(client, queryKeys.buckets);
      setInspection(result);
    } catch (err) {
      toast.error(errorMessage(err));
    } finally {
      setInspecting((s) => {
        const next = new Set(s);
        next.delete(key);
        return next;
      });
    }
  };

  const refreshButton = (label: string, variant: "default" | "outline") => (
    <Button variant={variant} loading={discovering} onClick={() => void discover.run()}>
      {!discovering && <RefreshCw aria-hidden />} {label}
    </Button>
  );

  const header = (key: SortKey, label: string) => {
    const state = sort.key === key ? (sort.dir === 1 ? "ascending" : "descending") : "none";
    return (
      <th aria-sort={state} className="px-3 py-2 text-left font-medium">
        <button type="button" className="inline-flex items-center gap-1" onClick={() => setSort(nextSort(sort, key))}>
          {label}
          <ArrowUpDown className="size-3.5 opacity-60" aria-hidden />
        </button>
      </th>
    );
  };

  let body;
  if (buckets.isPending) body = <ListSkeleton />;
  else if (buckets.isError) body = <ErrorState error={buckets.error} onRetry={() => void buckets.refetch()} />;
  else {
    const rows = sortBuckets(searchBuckets(buckets.data, search), sort, accounts.data);
    if (rows.length > 0) {
      body = (
        <div className="overflow-x-auto rounded-lg border">
          <table className="w-full text-sm">
            <thead className="border-b bg-muted/40 text-muted-foreground">
              <tr>
                {header("name", "Bucket")}
                {header("region", "Region")}
                {header("account", "Account")}
                {header("creationDate", "Created")}
                <th className="px-3 py-2 text-left font-medium">Access</th>
                <th className="px-3 py-2 text-left font-medium">Versioning</th>
                <th className="px-3 py-2 text-right font-medium">Fetched</th>
                <th className="px-3 py-2">
                  <span className="sr-only">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.map((b) => (
                <tr key={bucketKey(b)} className="border-b last:border-b-0" data-testid="bucket-row">
                  <td className="px-3 py-2 font-mono text-xs" data-selectable>
                    {b.name}
                  </td>
                  <td className="px-3 py-2">{b.region ?? <span className="text-muted-foreground">unknown</span>}</td>
                  <td className="px-3 py-2">{accountName(accounts.data, b.accountPk)}</td>
                  <td className="px-3 py-2 text-muted-foreground">{formatDateTime(b.creationDate, false)}</td>
                  <td className="px-3 py-2">
                    <AccessBadge access={b.accessible} />
                  </td>
                  <td className="px-3 py-2">{b.versioning ?? "—"}</td>
                  <td className="px-3 py-2 text-right text-muted-foreground">{relativeTime(b.fetchedAt)}</td>
                  <td className="px-3 py-2">
                    <div className="flex justify-end gap-1">
                      <Button
                        variant="ghost"
                        size="sm"
                        loading={inspecting.has(bucketKey(b))}
                        onClick={() => void inspect(b)}
                      >
                        {!inspecting.has(bucketKey(b)) && <ScanSearch aria-hidden />} Inspect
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
              ))}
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
          <Link to="/credentials/new" state={{ accountPk: bucket.accountPk, bucket: bucket.name } satisfies BucketNavigationState}>
            <KeyRound aria-hidden /> Generate credentials for this bucket
          </Link>
        </Button>
      </DialogContent>
    </Dialog>
  );
}
