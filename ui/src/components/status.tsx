// Badges for the program's status vocabularies.
import { Check } from "lucide-react";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { cn } from "@/lib/cn";
import { accountStatus, credentialStatus, keyStatus, policyState, provisionStateLabel } from "@/lib/status";
import type {
  AccountStatus,
  AwsKeyStatus,
  CredentialStatus,
  CredentialSummary,
  CredentialWire,
  PolicyState,
  ProvisionState,
} from "@/lib/types";
import { Badge } from "./ui/badge";
import { Tooltip } from "./ui/controls";
import { Truncate } from "./truncate";

export function CredentialStatusBadge({ status }: { status: CredentialStatus }) {
  const entry = credentialStatus[status];
  if (!entry) return null;
  return (
    <Tooltip content={entry.description}>
      <Badge variant={entry.color}>{entry.label}</Badge>
    </Tooltip>
  );
}

export function KeyStatusBadge({ status }: { status: AwsKeyStatus }) {
  const entry = keyStatus[status];
  return entry ? <Badge variant={entry.color}>{entry.label}</Badge> : null;
}

export function AccountStatusBadge({ status }: { status: AccountStatus }) {
  const entry = accountStatus[status];
  return entry ? <Badge variant={entry.color}>{entry.label}</Badge> : null;
}

export function PolicyStateBadge({ state }: { state: PolicyState }) {
  const entry = policyState[state];
  return entry ? <Badge variant={entry.color}>{entry.label}</Badge> : null;
}

export function ProvisionStateBadge({ state }: { state: ProvisionState }) {
  const label = provisionStateLabel[state];
  return label ? <Badge variant="outline">{label}</Badge> : null;
}

/** A link to a credential's page, from its full form or the dashboard's short form. */
export function CredentialRow({
  credential,
  children,
}: {
  credential: CredentialWire | CredentialSummary;
  children?: ReactNode;
}) {
  const name = "metadata" in credential ? credential.metadata.name : credential.name;
  return (
    <Link
      to={`/credentials/${credential.id}`}
      className="flex items-center justify-between gap-4 rounded-lg border bg-card px-4 py-3 hover:bg-accent/50"
    >
      <div className="flex min-w-0 flex-col">
        <Truncate text={name} className="font-medium" />
        <Truncate text={credential.userName} className="font-mono text-xs text-muted-foreground" />
        {children}
      </div>
      <CredentialStatusBadge status={credential.status} />
    </Link>
  );
}

/**
 * The steps of a wizard in a row. Each step carries the line that joins it to the next, so a row
 * that wraps never begins with a line. When the labels do not fit on one row, only the current
 * step shows its label (the others keep theirs for screen readers and on hover).
 */
export function StepIndicator({ steps, current }: { steps: string[]; current: number }) {
  const bar = useRef<HTMLOListElement>(null);
  // The width the steps take with every label shown, last measured while they were.
  const full = useRef(0);
  const [short, setShort] = useState(false);

  useLayoutEffect(() => {
    const ol = bar.current;
    if (!ol) return;
    const fit = () => {
      if (!short) {
        const items = Array.from(ol.children);
        const gap = parseFloat(getComputedStyle(ol).columnGap) || 0;
        full.current = items.reduce((sum, li) => sum + li.getBoundingClientRect().width, gap * (items.length - 1));
      }
      const next = full.current > ol.getBoundingClientRect().width + 0.5;
      if (next !== short) setShort(next);
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(ol);
    return () => observer.disconnect();
  }, [short, current, steps]);

  return (
    <ol ref={bar} className="flex flex-wrap items-center gap-2 text-sm">
      {steps.map((label, i) => (
        <li
          key={label}
          className={cn("flex items-center gap-2", i > current && "text-muted-foreground")}
          aria-current={i === current ? "step" : undefined}
          title={short && i !== current ? label : undefined}
        >
          <span
            className={cn(
              "flex size-6 shrink-0 items-center justify-center rounded-full border text-xs",
              i < current && "border-primary bg-primary text-primary-foreground",
              i === current && "border-primary text-primary",
            )}
          >
            {i < current ? <Check className="size-3.5" aria-label="done" /> : i + 1}
          </span>
          <span
            className={cn("whitespace-nowrap", i === current && "font-semibold", short && i !== current && "sr-only")}
          >
            {label}
          </span>
          {i < steps.length - 1 && <span aria-hidden className="h-px w-6 bg-border" />}
        </li>
      ))}
    </ol>
  );
}
