// Badges for the program's status vocabularies.
import { Check } from "lucide-react";
import { Fragment, type ReactNode } from "react";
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
        <span className="truncate font-medium" title={name}>
          {name}
        </span>
        <span className="truncate font-mono text-xs text-muted-foreground" title={credential.userName}>
          {credential.userName}
        </span>
        {children}
      </div>
      <CredentialStatusBadge status={credential.status} />
    </Link>
  );
}

export function StepIndicator({ steps, current }: { steps: string[]; current: number }) {
  return (
    <ol className="flex flex-wrap items-center gap-2 text-sm">
      {steps.map((label, i) => (
        <Fragment key={label}>
          {i > 0 && <li aria-hidden className="h-px w-6 bg-border" />}
          <li
            className={cn("flex items-center gap-2", i > current && "text-muted-foreground")}
            aria-current={i === current ? "step" : undefined}
          >
            <span
              className={cn(
                "flex size-6 items-center justify-center rounded-full border text-xs",
                i < current && "border-primary bg-primary text-primary-foreground",
                i === current && "border-primary text-primary",
              )}
            >
              {i < current ? <Check className="size-3.5" aria-label="done" /> : i + 1}
            </span>
            <span className={cn(i === current && "font-semibold")}>{label}</span>
          </li>
        </Fragment>
      ))}
    </ol>
  );
}
