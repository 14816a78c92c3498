// Edits of a credential's S3 permission request. Every edit returns a new configuration; lists
// behave as ordered sets (an added item goes to the end unless it is already there).
import type { BucketScope, PolicyConfig, PolicyTemplateInfo } from "@/lib/types";

export const MAX_BUCKET_SUGGESTIONS = 8;

export function defaultPolicyConfig(bucket?: string): PolicyConfig {
  return {
    template: "read_only",
    buckets: bucket ? [{ name: bucket, prefixes: [] }] : [],
    actions: ["s3:GetObject", "s3:ListBucket"],
    requireTls: true,
    sourceIps: [],
    denyGuardrails: false,
  };
}

export const appendUnique = <T>(list: readonly T[], item: T): T[] =>
  list.includes(item) ? [...list] : [...list, item];

const prefixesOf = (b: BucketScope): string[] => b.prefixes ?? [];

export const hasBucket = (config: PolicyConfig, name: string): boolean => config.buckets.some((b) => b.name === name);

/** Adds the bucket with no prefixes; a bucket already listed is left as it is. */
export function addBucket(config: PolicyConfig, name: string): PolicyConfig {
  if (hasBucket(config, name)) return config;
  return { ...config, buckets: [...config.buckets, { name, prefixes: [] }] };
}

/** Drops the bucket together with its prefixes. */
export function removeBucket(config: PolicyConfig, name: string): PolicyConfig {
  return { ...config, buckets: config.buckets.filter((b) => b.name !== name) };
}

/** A bucket chip: adds the bucket, or removes it with its prefixes when it is already chosen. */
export function toggleBucket(config: PolicyConfig, name: string): PolicyConfig {
  return hasBucket(config, name) ? removeBucket(config, name) : addBucket(config, name);
}

function mapBucket(config: PolicyConfig, name: string, edit: (prefixes: string[]) => string[]): PolicyConfig {
  return {
    ...config,
    buckets: config.buckets.map((b) => (b.name === name ? { ...b, prefixes: edit(prefixesOf(b)) } : b)),
  };
}

export const addPrefix = (config: PolicyConfig, bucket: string, prefix: string): PolicyConfig =>
  mapBucket(config, bucket, (prefixes) => appendUnique(prefixes, prefix));

export const removePrefix = (config: PolicyConfig, bucket: string, prefix: string): PolicyConfig =>
  mapBucket(config, bucket, (prefixes) => prefixes.filter((p) => p !== prefix));

/** At most eight suggested names not yet chosen that contain the typed text, in their given order. */
export function bucketSuggestions(config: PolicyConfig, suggestions: readonly string[], typed: string): string[] {
  return suggestions
    .filter((name) => !hasBucket(config, name) && name.includes(typed))
    .slice(0, MAX_BUCKET_SUGGESTIONS);
}

/** The template card shown as chosen. */
export const chosenTemplate = (config: PolicyConfig): string => config.template ?? "custom";

/**
 * Choosing a template replaces the actions with its own; "custom", or an id the list does not
 * hold, keeps the actions as they are.
 */
export function chooseTemplate(
  config: PolicyConfig,
  id: string,
  templates: readonly PolicyTemplateInfo[],
): PolicyConfig {
  const template = templates.find((t) => t.id === id);
  if (!template || template.id === "custom") return { ...config, template: "custom" };
  return { ...config, template: template.id, actions: [...template.actions] };
}

/** Ticking or clearing a single action leaves the templates behind. */
export function setAction(config: PolicyConfig, action: string, on: boolean): PolicyConfig {
  const actions = on ? appendUnique(config.actions, action) : config.actions.filter((a) => a !== action);
  return { ...config, template: "custom", actions };
}

export const addSourceIp = (config: PolicyConfig, ip: string): PolicyConfig => ({
  ...config,
  sourceIps: appendUnique(config.sourceIps ?? [], ip),
});

export const removeSourceIp = (config: PolicyConfig, ip: string): PolicyConfig => ({
  ...config,
  sourceIps: (config.sourceIps ?? []).filter((s) => s !== ip),
});

/** The configuration can be turned into a policy: at least one bucket and one action. */
export const isPreviewable = (config: PolicyConfig): boolean => config.buckets.length > 0 && config.actions.length > 0;
