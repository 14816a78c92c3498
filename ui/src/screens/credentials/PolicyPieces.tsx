// Read-only pieces shown beside a policy: the document, what it allows, and what else limits it.
import { Alert } from "@/components/ui/alert";

export function CodeBlock({ text, maxHeight = "28rem" }: { text: string; maxHeight?: string }) {
  return (
    <pre
      className="overflow-auto rounded-lg border bg-muted/40 p-3 font-mono text-xs leading-relaxed"
      style={{ maxHeight }}
      data-selectable
    >
      {text}
    </pre>
  );
}

export function CapabilityList({ items }: { items: string[] }) {
  return (
    <ul className="flex flex-col gap-1 text-sm">
      {items.map((item, i) => (
        <li key={i} className="flex gap-2">
          <span className="text-primary" aria-hidden>
            •
          </span>
          <span>{item}</span>
        </li>
      ))}
    </ul>
  );
}

export function EffectivePermissionsNote() {
  return (
    <Alert variant="info" title="What else affects effective permissions">
      This policy only <em>allows</em> actions. Other policies attached to the IAM user, bucket policies, Service
      Control Policies, permission boundaries, VPC endpoint policies and KMS key policies can further restrict or (for
      Allow statements elsewhere) expand what the credential can do. IAM changes may take several seconds to propagate.
    </Alert>
  );
}
