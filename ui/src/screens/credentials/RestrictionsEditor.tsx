// Conditions on a policy: TLS only, a source-address allow list, deny guardrails, and the
// optional permission boundary of the IAM user.
import { Plus, X } from "lucide-react";
import { useEffect, useId, useState, type ReactNode } from "react";
import { Alert } from "@/components/ui/alert";
import { Button } from "@/components/ui/button";
import { Switch } from "@/components/ui/controls";
import { Input, Label } from "@/components/ui/input";
import { check, sourceIpRule } from "@/lib/rules";
import type { BoundaryPolicy, PolicyConfig } from "@/lib/types";
import { addSourceIp, removeSourceIp } from "./policyConfig";

type Props = {
  config: PolicyConfig;
  onChange: (config: PolicyConfig) => void;
  /** The account's policies to offer as a boundary; null when they could not be listed. */
  boundaries?: BoundaryPolicy[] | null;
  boundaryArn?: string;
  onBoundaryChange?: (text: string) => void;
};

function Section({
  title,
  explanation,
  control,
  children,
}: {
  title: ReactNode;
  explanation: ReactNode;
  control?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-2 rounded-lg border p-4">
      <div className="flex items-start justify-between gap-4">
        <div className="flex flex-col gap-1">
          <div className="text-sm font-medium">{title}</div>
          <p className="text-xs text-muted-foreground">{explanation}</p>
        </div>
        {control}
      </div>
      {children}
    </div>
  );
}

export function RestrictionsEditor({ config, onChange, boundaries, boundaryArn = "", onBoundaryChange }: Props) {
  const ids = { tls: useId(), guard: useId(), boundary: useId(), boundaryList: useId() };
  const [address, setAddress] = useState("");
  const sourceIps = config.sourceIps ?? [];
  const issue = address === "" ? undefined : check(sourceIpRule, address);

  // A configuration read without the guardrails member leaves the switch with no value: settle
  // it as off once, so what the switch shows is what is sent.
  const unsettled = sourceIps.length === 0 && config.denyGuardrails === undefined;
  useEffect(() => {
    if (unsettled) onChange({ ...config, denyGuardrails: false });
    // Only the first showing decides; later edits report their own values.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const addAddress = () => {
    if (address === "" || issue) return;
    onChange(addSourceIp(config, address.trim()));
    setAddress("");
  };

  return (
    <div className="flex flex-col gap-3">
      <Section
        title={<Label htmlFor={ids.tls}>Require TLS</Label>}
        explanation="Adds the aws:SecureTransport condition so only HTTPS requests are allowed."
        control={
          <Switch
            id={ids.tls}
            checked={config.requireTls ?? false}
            onCheckedChange={(on) => onChange({ ...config, requireTls: on })}
          />
        }
      />
      <Section
        title="Source IP allowlist"
        explanation="Uses aws:SourceIp. Enter the public address AWS sees (your NAT or proxy egress), not the instance's private IP. Requests through VPC endpoints carry no public source IP and would be denied; those need aws:SourceVpce conditions instead. Static keys cannot be bound to a specific EC2 instance."
      >
        {sourceIps.length > 0 && (
          <div className="flex flex-wrap gap-1.5">
            {sourceIps.map((ip) => (
              <span
                key={ip}
                className="inline-flex items-center gap-1 rounded-full border bg-muted px-2 py-0.5 font-mono text-xs"
              >
                {ip}
                <button
                  type="button"
                  aria-label={`Remove ${ip}`}
                  className="rounded-full hover:text-destructive"
                  onClick={() => onChange(removeSourceIp(config, ip))}
                >
                  <X className="size-3" aria-hidden />
                </button>
              </span>
            ))}
          </div>
        )}
        <div className="flex gap-2">
          <Input
            className="font-mono"
            placeholder="203.0.113.0/24"
            aria-label="Source IP or CIDR block"
            value={address}
            aria-invalid={issue ? true : undefined}
            onChange={(e) => setAddress(e.target.value)}
          />
          <Button variant="outline" disabled={address === "" || issue !== undefined} onClick={addAddress}>
            <Plus aria-hidden /> Add
          </Button>
        </div>
        {issue && <p className="text-xs text-destructive">{issue}</p>}
      </Section>
      <Section
        title={<Label htmlFor={ids.guard}>Explicit Deny guardrails</Label>}
        explanation="Adds Deny statements so this IAM user cannot reach any S3 resource outside the selected buckets/prefixes, even if another policy allows it. Also denies non-TLS traffic and unlisted source IPs when those restrictions are enabled. Note this blocks s3:ListAllMyBuckets."
        control={
          <Switch
            id={ids.guard}
            checked={config.denyGuardrails ?? false}
            onCheckedChange={(on) => onChange({ ...config, denyGuardrails: on })}
          />
        }
      />
      {boundaries !== undefined && onBoundaryChange && (
        <Section
          title={<Label htmlFor={ids.boundary}>Permission boundary (optional)</Label>}
          explanation="A customer-managed policy set as the IAM user's permissions boundary caps what any attached policy can grant."
        >
          {boundaries === null && (
            <p className="text-xs text-muted-foreground">
              Could not list policies (iam:ListPolicies denied). You can paste an ARN.
            </p>
          )}
          <Input
            id={ids.boundary}
            className="font-mono"
            placeholder="arn:aws:iam::123456789012:policy/Boundary"
            list={ids.boundaryList}
            value={boundaryArn}
            onChange={(e) => onBoundaryChange(e.target.value)}
          />
          <datalist id={ids.boundaryList}>
            {(boundaries ?? []).map((p) => (
              <option key={p.arn} value={p.arn} label={p.policyName} />
            ))}
          </datalist>
        </Section>
      )}
      {sourceIps.length > 0 && (
        <Alert variant="warning">Requests from any other address will be denied, including from VPC endpoints.</Alert>
      )}
    </div>
  );
}
