// The S3 actions of a policy: a template, or single actions from the catalogue.
import { useId } from "react";
import { ErrorState, Skeleton } from "@/components/page";
import { Badge } from "@/components/ui/badge";
import { Checkbox } from "@/components/ui/controls";
import { cn } from "@/lib/cn";
import { usePolicyActions, usePolicyTemplates } from "@/lib/query";
import type { PolicyConfig, S3ActionInfo } from "@/lib/types";
import { chooseTemplate, chosenTemplate, setAction } from "./policyConfig";

type Props = { config: PolicyConfig; onChange: (config: PolicyConfig) => void };

export function PermissionsEditor({ config, onChange }: Props) {
  const templates = usePolicyTemplates();
  const catalogue = usePolicyActions();
  const chosen = chosenTemplate(config);

  return (
    <div className="flex flex-col gap-4">
      {templates.isError ? (
        <ErrorState error={templates.error} onRetry={() => void templates.refetch()} />
      ) : templates.isPending ? (
        <Skeleton className="h-24 w-full" />
      ) : (
        <div className="grid grid-cols-2 gap-3" role="radiogroup" aria-label="Policy template">
          {templates.data.map((t) => (
            <button
              key={t.id}
              type="button"
              role="radio"
              aria-checked={chosen === t.id}
              onClick={() => onChange(chooseTemplate(config, t.id, templates.data))}
              className={cn(
                "flex flex-col items-start gap-2 rounded-lg border p-3 text-left transition-colors hover:bg-accent/50",
                chosen === t.id && "border-primary bg-primary/10",
              )}
            >
              <span className="text-sm font-medium">{t.label}</span>
              {t.actions.length > 0 ? (
                <span className="flex flex-wrap gap-1">
                  {t.actions.map((a) => (
                    <Badge key={a} variant="outline" className="font-mono text-[10px]">
                      {a}
                    </Badge>
                  ))}
                </span>
              ) : (
                <span className="text-xs text-muted-foreground">Pick individual actions below</span>
              )}
            </button>
          ))}
        </div>
      )}
      {catalogue.isError ? (
        <ErrorState error={catalogue.error} onRetry={() => void catalogue.refetch()} />
      ) : catalogue.isPending ? (
        <Skeleton className="h-48 w-full" />
      ) : (
        <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
          <ActionBox
            title="Bucket-level actions"
            hint="Apply to arn:aws:s3:::bucket"
            entries={catalogue.data.filter((e) => e.level === "bucket")}
            config={config}
            onChange={onChange}
          />
          <ActionBox
            title="Object-level actions"
            hint="Apply to arn:aws:s3:::bucket/key"
            entries={catalogue.data.filter((e) => e.level === "object")}
            config={config}
            onChange={onChange}
          />
        </div>
      )}
    </div>
  );
}

function ActionBox({
  title,
  hint,
  entries,
  config,
  onChange,
}: {
  title: string;
  hint: string;
  entries: S3ActionInfo[];
  config: PolicyConfig;
  onChange: (config: PolicyConfig) => void;
}) {
  const id = useId();
  return (
    <div className="flex flex-col gap-2 rounded-lg border p-3">
      <div>
        <div className="text-sm font-medium">{title}</div>
        <div className="font-mono text-xs text-muted-foreground">{hint}</div>
      </div>
      {entries.map((e, i) => (
        <div key={e.action} className="flex items-start gap-2 text-sm">
          <Checkbox
            id={`${id}-${i}`}
            className="mt-0.5"
            checked={config.actions.includes(e.action)}
            onCheckedChange={(on) => onChange(setAction(config, e.action, on === true))}
          />
          <label htmlFor={`${id}-${i}`} className="leading-snug">
            <span className="font-mono text-xs">{e.action}</span>{" "}
            <span className="text-muted-foreground">— {e.description}</span>
          </label>
        </div>
      ))}
    </div>
  );
}
