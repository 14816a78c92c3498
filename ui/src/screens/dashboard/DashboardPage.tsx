// The start page: counts, what needs the user, account health and recent
// activity from the local store, and a reconciliation against AWS on request.
import {
  Activity,
  AlertTriangle,
  Boxes,
  Cloud,
  KeyRound,
  RefreshCw,
  RotateCw,
  ShieldCheck,
  Unlink,
  User,
  type LucideIcon,
} from "lucide-react";
import type { ReactNode } from "react";
import { Link } from "react-router";
import { ErrorState, ListSkeleton, PageHeader, StatTile } from "@/components/page";
import { AccountStatusBadge, CredentialRow } from "@/components/status";
import { Truncate } from "@/components/truncate";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { cn } from "@/lib/cn";
import { insightsApi } from "@/lib/api";
import { formatDateTime, relativeTime } from "@/lib/format";
import { queryKeys, useDashboard, useLastSweep } from "@/lib/query";
import { useCommand } from "@/lib/useCommand";
import type { CredentialSummary, Dashboard } from "@/lib/types";
import { rotationBadge, sweepDescription, sweepToast } from "./dashboard";

const AWS_FAILURE_TOAST_MS = 8000;

export function DashboardPage() {
  const dashboard = useDashboard();
  const lastSweep = useLastSweep();
  const sweep = useCommand(insightsApi.sweep, {
    invalidates: [queryKeys.dashboard, queryKeys.credentials, queryKeys.lastSweep],
    success: sweepToast,
    errorToast: { duration: AWS_FAILURE_TOAST_MS },
  });

  if (dashboard.isPending) return <ListSkeleton rows={6} />;
  if (dashboard.isError || !dashboard.data) {
    return <ErrorState error={dashboard.error} onRetry={() => void dashboard.refetch()} />;
  }
  const d = dashboard.data;

  return (
    <>
      <PageHeader
        title="Dashboard"
        description={sweepDescription(lastSweep.isError ? null : lastSweep.data)}
        actions={
          <>
            <Button variant="outline" loading={sweep.busy} onClick={() => void sweep.run()}>
              {!sweep.busy && <RefreshCw aria-hidden />} Reconcile with AWS
            </Button>
            <Button asChild>
              <Link to="/credentials/new">
                <KeyRound aria-hidden /> Generate credentials
              </Link>
            </Button>
          </>
        }
      />
      <div className="flex flex-col gap-6">
        {d.workspaces === 0 && (
          <Card className="border-primary/30 bg-primary/5" data-testid="get-started">
            <CardHeader>
              <CardTitle>Get started</CardTitle>
              <CardDescription>
                Create a workspace, connect an AWS account, then generate your first bucket-scoped credential.
              </CardDescription>
            </CardHeader>
            <CardContent>
              <Button variant="outline" asChild>
                <Link to="/workspaces">Create a workspace</Link>
              </Button>
            </CardContent>
          </Card>
        )}
        <Tiles d={d} />
        {/* One column below the large windows, of the page's width whatever its cards hold: a long
            target is cut in its row rather than widening the page. */}
        <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
          <ListCard
            icon={AlertTriangle}
            iconClass="text-warning"
            title="Requires attention"
            description="Credentials whose local and AWS state disagree or whose secrets are missing."
            empty="Nothing needs attention."
            items={d.attention.map((item) => (
              <div key={item.credential.id} className="flex flex-col gap-1">
                <CredentialRow credential={item.credential} />
                <span className="px-1 text-xs text-muted-foreground">{item.reason}</span>
              </div>
            ))}
          />
          <ListCard
            icon={RotateCw}
            iconClass="text-info"
            title="Rotation reminders"
            description="Active keys with a planned rotation date within the next two weeks."
            empty="No rotations are due."
            items={d.rotationDue.map((c) => (
              <CredentialRow key={c.id} credential={c}>
                <RotationBadge credential={c} />
              </CredentialRow>
            ))}
          />
          <ListCard
            icon={Cloud}
            title="AWS connection health"
            description="Status recorded at the last connection attempt."
            empty={
              <>
                No accounts yet.{" "}
                <Link to="/accounts" className="text-primary underline-offset-4 hover:underline">
                  Connect one.
                </Link>
              </>
            }
            items={d.accountHealth.map((a) => (
              <div key={a.id} className="flex items-center justify-between gap-4 rounded-lg border px-4 py-3">
                <div className="flex min-w-0 flex-col">
                  <span className="flex items-center gap-2 font-medium">
                    {a.displayName}
                    {a.isRootIdentity && <Badge variant="destructive">root</Badge>}
                  </span>
                  <span className="font-mono text-xs text-muted-foreground">
                    {a.accountId ?? "—"} ·{" "}
                    {a.lastConnectedAt ? `connected ${relativeTime(a.lastConnectedAt)}` : "never connected"}
                  </span>
                </div>
                <AccountStatusBadge status={a.status} />
              </div>
            ))}
          />
          <ListCard
            icon={ShieldCheck}
            title="Recently created"
            empty="No credentials generated yet."
            items={d.recentCredentials.map((c) => (
              <CredentialRow key={c.id} credential={c}>
                <span className="text-xs text-muted-foreground">{relativeTime(c.createdAt)}</span>
              </CredentialRow>
            ))}
          />
          <ListCard
            className="lg:col-span-2"
            icon={Activity}
            title="Recent activity"
            description="Local history of administrative actions. This is not an authoritative AWS audit trail; use AWS CloudTrail for server-side auditing."
            empty="No activity recorded yet."
            items={d.recentActivity.map((e) => (
              <div key={e.id} className="flex items-center justify-between gap-4 border-b py-2 last:border-b-0">
                <div className="flex min-w-0 items-center gap-3">
                  <span className="shrink-0 font-mono text-sm">{e.action}</span>
                  {e.target && <Truncate text={e.target} className="text-sm text-muted-foreground" />}
                </div>
                <div className="flex shrink-0 items-center gap-2 text-xs text-muted-foreground">
                  {!e.success && <Badge variant="destructive">failed</Badge>}
                  {formatDateTime(e.ts)}
                </div>
              </div>
            ))}
            footer={
              <Link to="/activity" className="text-sm text-primary underline-offset-4 hover:underline">
                View all activity
              </Link>
            }
          />
          {d.orphanedRecords.length > 0 && (
            <ListCard
              className="border-warning/50 lg:col-span-2"
              icon={Unlink}
              iconClass="text-warning"
              title="Orphaned local records"
              description="These credentials reference an AWS account that was removed from the app. Reconnect the account or remove the records."
              empty={null}
              items={d.orphanedRecords.map((c) => (
                <CredentialRow key={c.id} credential={c} />
              ))}
            />
          )}
        </div>
      </div>
    </>
  );
}

function Tiles({ d }: { d: Dashboard }) {
  return (
    <div className="grid grid-cols-2 gap-4 lg:grid-cols-4 2xl:grid-cols-7" data-testid="tiles">
      <StatTile icon={Boxes} value={d.workspaces} label="Workspaces" />
      <StatTile icon={Cloud} value={d.accounts} label="AWS accounts" hint={`${d.connectedAccounts} connected`} />
      <StatTile icon={User} value={d.managedIdentities} label="Managed IAM users" />
      <StatTile icon={KeyRound} value={d.activeKeys} label="Active keys" />
      <StatTile icon={KeyRound} value={d.inactiveKeys} label="Inactive keys" />
      <StatTile icon={RotateCw} value={d.rotationDue.length} label="Rotation due" hint="within 14 days" />
      <StatTile icon={AlertTriangle} value={d.attention.length} label="Need attention" />
    </div>
  );
}

function RotationBadge({ credential }: { credential: CredentialSummary }) {
  const badge = rotationBadge(credential.rotationDueAt);
  if (!badge) return null;
  return (
    <Badge variant={badge.variant} className="mt-1 w-fit">
      {badge.text}
    </Badge>
  );
}

function ListCard({
  icon: Icon,
  iconClass,
  title,
  description,
  empty,
  items,
  footer,
  className,
}: {
  icon: LucideIcon;
  iconClass?: string;
  title: string;
  description?: string;
  empty: ReactNode;
  items: ReactNode[];
  footer?: ReactNode;
  className?: string;
}) {
  return (
    <Card className={className} data-testid="dashboard-card">
      <CardHeader>
        <CardTitle>
          <Icon className={cn("size-4", iconClass)} aria-hidden /> {title}
        </CardTitle>
        {description && <CardDescription>{description}</CardDescription>}
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        {items.length > 0 ? items : <p className="text-sm text-muted-foreground">{empty}</p>}
        {footer}
      </CardContent>
    </Card>
  );
}
