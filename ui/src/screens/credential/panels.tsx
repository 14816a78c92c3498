// The two on-request panels of the credential page: the access verification of the whole
// credential, and one key's CloudTrail activity. Each keeps its last report only while the
// page is shown.
import { CheckCircle2, CircleDashed, Search, ShieldCheck, XCircle, AlertTriangle } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { Alert } from "@/components/ui/alert";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { Tooltip } from "@/components/ui/controls";
import { insightsApi } from "@/lib/api";
import { cn } from "@/lib/cn";
import { formatDateTime, relativeTime } from "@/lib/format";
import { queryKeys } from "@/lib/query";
import type { AccessKey, CheckOutcome, CredentialWire, LintReport, TrailReport } from "@/lib/types";
import { useCommand } from "@/lib/useCommand";
import { eventTarget, flaggedTitle, lintToast, listedAnomalies, trailSummary } from "./rules";

const AWS_FAILURE_TOAST = { duration: 8000 };

const outcomes: Record<CheckOutcome, { icon: typeof CheckCircle2; color: string; label: string }> = {
  pass: { icon: CheckCircle2, color: "text-success", label: "Pass" },
  fail: { icon: XCircle, color: "text-destructive", label: "Fail" },
  warn: { icon: AlertTriangle, color: "text-warning", label: "Warning" },
  skipped: { icon: CircleDashed, color: "text-muted-foreground", label: "Skipped" },
};

export function VerifyAccessCard({ credential, disabled }: { credential: CredentialWire; disabled: boolean }) {
  const [report, setReport] = useState<LintReport | null>(null);
  const lint = useCommand(insightsApi.lint, {
    invalidates: [queryKeys.auditActions],
    errorToast: AWS_FAILURE_TOAST,
    onSuccess: (result) => {
      setReport(result);
      const shown = lintToast(result);
      if (shown.kind === "warning") toast.warning(shown.text);
      else toast.success(shown.text);
    },
  });
  return (
    <Card data-testid="verify-card">
      <CardHeader className="flex flex-row items-start justify-between gap-4">
        <div className="flex flex-col gap-1.5">
          <CardTitle className="flex items-center gap-2">
            <ShieldCheck className="size-4" aria-hidden /> Verify access
          </CardTitle>
          <CardDescription>
            Simulates the IAM user against the exact bucket and object ARNs (including SCPs, boundaries and the bucket
            policy) and signs read-only requests with the key. Nothing is written.
          </CardDescription>
        </div>
        <Button
          variant="outline"
          loading={lint.busy}
          disabled={disabled || credential.provisionState !== "complete"}
          onClick={() => void lint.run(credential.id)}
        >
          {!lint.busy && <Search aria-hidden />} Run checks
        </Button>
      </CardHeader>
      {report && (
        <CardContent className="flex flex-col gap-3">
          <div className="flex flex-wrap items-center gap-2 text-sm">
            <Badge variant="success">{report.passed} passed</Badge>
            <Badge variant={report.failed > 0 ? "destructive" : "muted"}>{report.failed} failed</Badge>
            <Badge variant={report.warnings > 0 ? "warning" : "muted"}>{report.warnings} warnings</Badge>
            <Badge variant="muted">{report.skipped} skipped</Badge>
            <span className="text-xs text-muted-foreground">checked {relativeTime(report.checkedAt)}</span>
          </div>
          <div className="overflow-x-auto rounded-lg border">
            <table className="w-full text-sm" data-testid="lint-table">
              <thead className="bg-muted/50 text-left text-xs text-muted-foreground">
                <tr>
                  <th className="px-3 py-2 font-medium">Result</th>
                  <th className="px-3 py-2 font-medium">Kind</th>
                  <th className="px-3 py-2 font-medium">Check</th>
                  <th className="px-3 py-2 font-medium">Detail</th>
                </tr>
              </thead>
              <tbody>
                {report.checks.map((check, i) => {
                  const shown = outcomes[check.outcome] ?? outcomes.skipped;
                  const Icon = shown.icon;
                  return (
                    <tr key={i} className="border-t align-top">
                      <td className={cn("px-3 py-2 whitespace-nowrap", shown.color)}>
                        <span className="inline-flex items-center gap-1.5">
                          <Icon className="size-4" aria-hidden /> {shown.label}
                        </span>
                      </td>
                      <td className="px-3 py-2">
                        <Badge variant="outline">{check.kind}</Badge>
                      </td>
                      <td className="px-3 py-2">
                        <div>{check.name}</div>
                        {check.action && <div className="font-mono text-xs text-muted-foreground">{check.action}</div>}
                      </td>
                      <td className="px-3 py-2 text-muted-foreground" data-selectable>
                        {check.detail}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          {report.notes.map((note, i) => (
            <Alert key={i} variant="info">
              {note}
            </Alert>
          ))}
        </CardContent>
      )}
    </Card>
  );
}

export function CloudTrailPanel({ accessKey, disabled }: { accessKey: AccessKey; disabled: boolean }) {
  const [report, setReport] = useState<TrailReport | null>(null);
  const load = useCommand(insightsApi.trailEvents, { errorToast: AWS_FAILURE_TOAST, onSuccess: setReport });
  return (
    <div className="flex flex-col gap-3 rounded-lg bg-muted/50 p-3" data-testid="trail-panel">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="text-xs text-muted-foreground">
          CloudTrail activity for <span className="font-mono">{accessKey.accessKeyId}</span>
          {report && trailSummary(report, (ts) => relativeTime(ts))}
        </div>
        <Button
          size="sm"
          variant="outline"
          loading={load.busy}
          disabled={disabled || accessKey.awsStatus === "deleted"}
          onClick={() => void load.run(accessKey.id)}
        >
          {report ? "Refresh" : "Load from CloudTrail"}
        </Button>
      </div>
      {report && <TrailReportView report={report} />}
    </div>
  );
}

function TrailReportView({ report }: { report: TrailReport }) {
  return (
    <>
      {report.anomalyCount > 0 && (
        <Alert variant="warning" title={flaggedTitle(report.anomalyCount)}>
          Failed calls, calls from outside the source-IP allowlist, or first-time IPs/regions compared to the baseline
          recorded on earlier fetches.
        </Alert>
      )}
      {report.events.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          No management events for this key in the queried regions ({report.regionsQueried.join(", ")}).
        </p>
      ) : (
        <div className="max-h-[20rem] overflow-auto rounded-md border bg-background">
          <table className="w-full text-xs" data-testid="trail-table">
            <thead className="sticky top-0 bg-muted text-left text-muted-foreground">
              <tr>
                <th className="px-2 py-1.5 font-medium">Time</th>
                <th className="px-2 py-1.5 font-medium">Event</th>
                <th className="px-2 py-1.5 font-medium">Region</th>
                <th className="px-2 py-1.5 font-medium">Source IP</th>
                <th className="px-2 py-1.5 font-medium">Result</th>
              </tr>
            </thead>
            <tbody>
              {report.events.map((e) => (
                <tr key={e.eventId} className={cn("border-t align-top", e.anomalies.length > 0 && "bg-warning/10")}>
                  <td className="px-2 py-1.5 whitespace-nowrap">{formatDateTime(e.time)}</td>
                  <td className="px-2 py-1.5">
                    <Tooltip content={e.userAgent ?? ""}>
                      <div>
                        <div className="font-mono">{e.name}</div>
                        <div className="text-[11px] text-muted-foreground">{eventTarget(e)}</div>
                      </div>
                    </Tooltip>
                  </td>
                  <td className="px-2 py-1.5">{e.region}</td>
                  <td className="px-2 py-1.5 font-mono" data-selectable>
                    {e.sourceIp ?? "—"}
                  </td>
                  <td className="px-2 py-1.5">
                    {e.errorCode ? (
                      <Badge variant="destructive">{e.errorCode}</Badge>
                    ) : (
                      <Badge variant="success">ok</Badge>
                    )}
                    {listedAnomalies(e).map((a, i) => (
                      <div key={i} className="mt-1 text-[11px] text-warning">
                        {a}
                      </div>
                    ))}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {report.notes.map((note, i) => (
        <p key={i} className="text-xs text-muted-foreground">
          {note}
        </p>
      ))}
    </>
  );
}
