// The local audit log, newest first, with search, three filters and a growing limit.
import { ChevronDown, ChevronRight, Activity, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { EmptyState, ErrorState, ListSkeleton, PageHeader } from "@/components/page";
import { BreakableId } from "@/components/arn";
import { Truncate } from "@/components/truncate";
import { Alert } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Select, type SelectOption } from "@/components/ui/controls";
import { Input } from "@/components/ui/input";
import { cn } from "@/lib/cn";
import { formatDateTime } from "@/lib/format";
import { useAccounts, useAuditActions, useAuditList, useWorkspaces } from "@/lib/query";
import type { AuditEvent, AuditQueryInput, AwsAccount, Workspace } from "@/lib/types";

export const FIRST_LIMIT = 100;
export const LIMIT_STEP = 200;
const ALL = "__all__";

/** Name of the first account with this AWS account id, else the id itself, else empty. */
export function accountName(accounts: AwsAccount[], awsAccountId: string | null): string {
  if (!awsAccountId) return "";
  return accounts.find((a) => a.accountId === awsAccountId)?.displayName ?? awsAccountId;
}

/** One entry per distinct non-empty AWS account id, in first-occurrence order. */
export function accountOptions(accounts: AwsAccount[]): SelectOption[] {
  const seen = new Set<string>();
  const options: SelectOption[] = [];
  for (const a of accounts) {
    if (!a.accountId || seen.has(a.accountId)) continue;
    seen.add(a.accountId);
    options.push({ value: a.accountId, label: `${accountName(accounts, a.accountId)} (${a.accountId})` });
  }
  return options;
}

export function ActivityPage() {
  const [search, setSearch] = useState("");
  const [action, setAction] = useState<string | null>(null);
  const [workspaceId, setWorkspaceId] = useState<string | null>(null);
  const [awsAccountId, setAwsAccountId] = useState<string | null>(null);
  const [limit, setLimit] = useState(FIRST_LIMIT);

  const query: AuditQueryInput = {
    search: search === "" ? null : search,
    action,
    workspaceId,
    awsAccountId,
    limit,
    offset: null,
  };
  const events = useAuditList(query);
  const actions = useAuditActions();
  const workspaces = useWorkspaces();
  const accounts = useAccounts();
  const accountList = accounts.data ?? [];
  const workspaceList = workspaces.data ?? [];

  const workspaceOptions = useMemo(
    () =>
      [...(workspaces.data ?? [])]
        .sort((a, b) => a.name.localeCompare(b.name))
        .map((w) => ({ value: w.id, label: w.name })),
    [workspaces.data],
  );

  const pick = (set: (v: string | null) => void) => (v: string) => set(v === ALL ? null : v);

  let body;
  if (events.isPending) body = <ListSkeleton rows={8} />;
  else if (events.isError) body = <ErrorState error={events.error} onRetry={() => void events.refetch()} />;
  else if (events.data.length > 0) {
    body = (
      <div className="flex flex-col gap-3">
        <div className={EVENT_GRID}>
          {events.data.map((e) => (
            <EventRow key={e.id} event={e} workspaces={workspaceList} accounts={accountList} />
          ))}
        </div>
        {events.data.length >= limit && (
          <div>
            <Button variant="outline" size="sm" onClick={() => setLimit(limit + LIMIT_STEP)}>
              Load more
            </Button>
          </div>
        )}
      </div>
    );
  } else {
    body = (
      <EmptyState
        icon={Activity}
        title="No activity"
        description="Administrative actions will appear here as you use the app."
      />
    );
  }

  return (
    <>
      <PageHeader title="Activity" description="Local history of administrative actions performed through this app." />
      <Alert variant="info" className="mb-4">
        This log lives on this computer and records what the app did. It is not an authoritative audit of your AWS
        account; enable AWS CloudTrail for independent, server-side auditing. Secret values are never recorded.
      </Alert>
      <div className="mb-4 flex flex-wrap items-center gap-2">
        {/* Wide enough for the whole placeholder. */}
        <div className="relative min-w-72 flex-1">
          <Search className="absolute left-3 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <Input
            className="pl-9"
            placeholder="Search action, target or details"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
        </div>
        <Select
          label="Action"
          className="w-56"
          value={action ?? ALL}
          onValueChange={pick(setAction)}
          options={[{ value: ALL, label: "All actions" }, ...(actions.data ?? []).map((a) => ({ value: a, label: a }))]}
        />
        <Select
          label="Workspace"
          className="w-48"
          value={workspaceId ?? ALL}
          onValueChange={pick(setWorkspaceId)}
          options={[{ value: ALL, label: "All workspaces" }, ...workspaceOptions]}
        />
        <Select
          label="Account"
          className="w-48"
          value={awsAccountId ?? ALL}
          onValueChange={pick(setAwsAccountId)}
          options={[{ value: ALL, label: "All accounts" }, ...accountOptions(accountList)]}
        />
      </div>
      {body}
    </>
  );
}

/** Details as JSON indented by two spaces per level; a JSON text is read first. */
export function prettyDetails(details: unknown): string {
  if (typeof details === "string") {
    try {
      return JSON.stringify(JSON.parse(details), null, 2);
    } catch {
      return details;
    }
  }
  return JSON.stringify(details, null, 2);
}

// One grid for the whole list, each row laying its cells on the list's columns (a subgrid), so the
// columns line up from row to row. The target is what a row is about: its column is never
// narrower than the longest unbreakable part of any row's target (an ARN goes on to a new line
// only after a "/" or a ":"), as long as the fixed columns leave that much room beside it. The
// workspace and account columns take what is left, up to 8 rem each, and are cut first; they show
// only on large windows and the widest ones.
const EVENT_GRID = cn(
  "@container grid divide-y rounded-lg border bg-card gap-x-3",
  "grid-cols-[1.75rem_10rem_14rem_1fr_4.25rem]",
  "lg:grid-cols-[1.75rem_10rem_14rem_1fr_minmax(0,8rem)_4.25rem]",
  "xl:grid-cols-[1.75rem_10rem_14rem_1fr_minmax(0,8rem)_minmax(0,8rem)_4.25rem]",
);

// The room beside the fixed columns and the gaps: a target wider than that is cut rather than
// widening the list. The first and last columns hold the row's padding (a subgrid's own padding
// would not widen the list's columns, only push its cells into the gaps); the last one fits the
// wider badge, "failed".
const TARGET_ROOM = "max-w-[calc(100cqw-33rem)] lg:max-w-[calc(100cqw-33.75rem)] xl:max-w-[calc(100cqw-34.5rem)]";

function EventRow({
  event,
  workspaces,
  accounts,
}: {
  event: AuditEvent;
  workspaces: Workspace[];
  accounts: AwsAccount[];
}) {
  const [open, setOpen] = useState(false);
  const hasDetails = event.details !== null && event.details !== undefined;
  const openable = hasDetails || Boolean(event.error);
  const workspace = workspaces.find((w) => w.id === event.workspaceId)?.name ?? "";
  const Arrow = open ? ChevronDown : ChevronRight;
  const account = accountName(accounts, event.awsAccountId);
  return (
    <div data-testid="event-row" className="col-span-full grid grid-cols-subgrid">
      <div
        className="col-span-full grid grid-cols-subgrid items-center py-2 text-sm"
        role={openable ? "button" : undefined}
        aria-expanded={openable ? open : undefined}
        tabIndex={openable ? 0 : undefined}
        onClick={() => openable && setOpen(!open)}
        onKeyDown={(e) => openable && (e.key === "Enter" || e.key === " ") && (e.preventDefault(), setOpen(!open))}
      >
        <span className="pl-3">{openable && <Arrow className="size-4 text-muted-foreground" aria-hidden />}</span>
        {/* One line at every window width: the time may not wrap its "AM" under itself. */}
        <span className="whitespace-nowrap text-xs tabular-nums text-muted-foreground" data-testid="event-time">
          {formatDateTime(event.ts)}
        </span>
        <Truncate text={event.action} className="font-mono text-xs" />
        {/* Not cut itself, so that its column is as wide as its longest unbreakable part. */}
        <div className={TARGET_ROOM} data-testid="event-target">
          <Truncate as="div" lines="any" text={event.target ?? ""} data-selectable>
            <BreakableId text={event.target ?? ""} />
          </Truncate>
        </div>
        <Truncate text={workspace} className="hidden text-muted-foreground lg:block" />
        <Truncate text={account} className="hidden font-mono text-xs text-muted-foreground xl:block" />
        <span className="justify-self-end pr-3">
          {event.success ? <Badge variant="success">ok</Badge> : <Badge variant="destructive">failed</Badge>}
        </span>
      </div>
      {open && (
        <div className="col-span-full flex flex-col gap-2 pb-3 pl-10 pr-3">
          {event.error && (
            <p className="text-sm text-destructive" data-selectable>
              {event.error}
            </p>
          )}
          {hasDetails && (
            <pre className="max-h-64 overflow-auto rounded-md border bg-muted/40 p-3 font-mono text-xs">
              {prettyDetails(event.details)}
            </pre>
          )}
        </div>
      )}
    </div>
  );
}
