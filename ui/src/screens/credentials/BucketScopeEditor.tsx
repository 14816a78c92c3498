// The buckets of a policy and the key prefixes that narrow each one.
import { Plus, X } from "lucide-react";
import { useId, useState, type KeyboardEvent } from "react";
import { Button } from "@/components/ui/button";
import { Truncate } from "@/components/truncate";
import { Input } from "@/components/ui/input";
import { bucketNameRule, check, keyPrefixRule } from "@/lib/rules";
import type { BucketScope, PolicyConfig } from "@/lib/types";
import { addBucket, addPrefix, bucketSuggestions, hasBucket, removeBucket, removePrefix } from "./policyConfig";

type Props = { config: PolicyConfig; suggestions?: readonly string[]; onChange: (config: PolicyConfig) => void };

const onEnter = (action: () => void) => (e: KeyboardEvent<HTMLInputElement>) => {
  if (e.key !== "Enter") return;
  e.preventDefault();
  action();
};

export function BucketScopeEditor({ config, suggestions = [], onChange }: Props) {
  const [typed, setTyped] = useState("");
  const listId = useId();
  const issue = typed === "" ? undefined : check(bucketNameRule, typed);
  const offered = bucketSuggestions(config, suggestions, typed);

  const add = () => {
    if (typed === "" || issue) return;
    // A name already chosen is ignored and stays in the field.
    if (hasBucket(config, typed)) return;
    onChange(addBucket(config, typed));
    setTyped("");
  };

  return (
    <div className="flex flex-col gap-3">
      {config.buckets.map((bucket) => (
        <BucketBox key={bucket.name} bucket={bucket} config={config} onChange={onChange} />
      ))}
      <div className="flex flex-col gap-1">
        <div className="flex gap-2">
          <Input
            className="font-mono"
            placeholder="Bucket name"
            aria-label="Bucket name"
            list={listId}
            value={typed}
            aria-invalid={issue ? true : undefined}
            onChange={(e) => setTyped(e.target.value.trim())}
            onKeyDown={onEnter(add)}
          />
          <datalist id={listId}>
            {offered.map((name) => (
              <option key={name} value={name} />
            ))}
          </datalist>
          <Button variant="outline" disabled={typed === "" || issue !== undefined} onClick={add}>
            <Plus aria-hidden /> Add bucket
          </Button>
        </div>
        {issue && <p className="text-xs text-destructive">{issue}</p>}
      </div>
    </div>
  );
}

function BucketBox({
  bucket,
  config,
  onChange,
}: {
  bucket: BucketScope;
  config: PolicyConfig;
  onChange: (config: PolicyConfig) => void;
}) {
  // Each bucket has its own pending prefix.
  const [prefix, setPrefix] = useState("");
  const issue = prefix === "" ? undefined : check(keyPrefixRule, prefix);
  const prefixes = bucket.prefixes ?? [];

  const add = () => {
    if (prefix === "" || issue) return;
    onChange(addPrefix(config, bucket.name, prefix.trim()));
    setPrefix("");
  };

  return (
    <div className="flex flex-col gap-2 rounded-lg border p-3" data-testid="bucket-box">
      <div className="flex items-center justify-between gap-2">
        <Truncate text={bucket.name} className="font-mono text-sm font-medium" />
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Remove bucket"
          onClick={() => onChange(removeBucket(config, bucket.name))}
        >
          <X aria-hidden />
        </Button>
      </div>
      {prefixes.length > 0 ? (
        <div className="flex flex-wrap items-center gap-1.5 text-xs">
          <span className="text-muted-foreground">Restricted to prefixes:</span>
          {prefixes.map((p) => (
            <span key={p} className="inline-flex items-center gap-1 rounded-full border bg-muted px-2 py-0.5 font-mono">
              {p}
              <button
                type="button"
                aria-label={`Remove prefix ${p}`}
                className="rounded-full hover:text-destructive"
                onClick={() => onChange(removePrefix(config, bucket.name, p))}
              >
                <X className="size-3" aria-hidden />
              </button>
            </span>
          ))}
        </div>
      ) : (
        <p className="text-xs text-muted-foreground">Whole bucket (no prefix restriction)</p>
      )}
      <div className="flex gap-2">
        <Input
          className="h-8 font-mono text-xs"
          placeholder="Add key prefix, e.g. uploads/"
          aria-label={`Key prefix for ${bucket.name}`}
          value={prefix}
          aria-invalid={issue ? true : undefined}
          onChange={(e) => setPrefix(e.target.value)}
          onKeyDown={onEnter(add)}
        />
        <Button variant="outline" size="sm" disabled={prefix === "" || issue !== undefined} onClick={add}>
          <Plus aria-hidden /> Prefix
        </Button>
      </div>
      {issue && <p className="text-xs text-destructive">{issue}</p>}
    </div>
  );
}
