import { describe, expect, it } from "vitest";
import type { PolicyConfig, PolicyTemplateInfo } from "@/lib/types";
import {
  addBucket,
  addPrefix,
  addSourceIp,
  bucketSuggestions,
  chooseTemplate,
  defaultPolicyConfig,
  removePrefix,
  setAction,
  toggleBucket,
} from "./policyConfig";

const templates: PolicyTemplateInfo[] = [
  { id: "read_only", label: "Read only", actions: ["s3:GetObject", "s3:ListBucket"] },
  { id: "upload_only", label: "Upload only", actions: ["s3:PutObject"] },
  { id: "custom", label: "Custom", actions: [] },
];

const withBuckets = (...names: string[]): PolicyConfig => names.reduce(addBucket, defaultPolicyConfig());

describe("policy configuration edits", () => {
  it("starts read-only with TLS and no buckets, or with the handed-over bucket and no prefixes", () => {
    expect(defaultPolicyConfig()).toEqual({
      template: "read_only",
      buckets: [],
      actions: ["s3:GetObject", "s3:ListBucket"],
      requireTls: true,
      sourceIps: [],
      denyGuardrails: false,
    });
    expect(defaultPolicyConfig("media").buckets).toEqual([{ name: "media", prefixes: [] }]);
  });

  it("keeps lists as ordered sets", () => {
    let c = withBuckets("a-bucket", "b-bucket", "a-bucket");
    expect(c.buckets.map((b) => b.name)).toEqual(["a-bucket", "b-bucket"]);
    c = addPrefix(addPrefix(addPrefix(c, "a-bucket", "x/"), "a-bucket", "y/"), "a-bucket", "x/");
    expect(c.buckets[0].prefixes).toEqual(["x/", "y/"]);
    expect(c.buckets[1].prefixes).toEqual([]);
    expect(removePrefix(c, "a-bucket", "x/").buckets[0].prefixes).toEqual(["y/"]);
    expect(addSourceIp(addSourceIp(c, "10.0.0.0/8"), "10.0.0.0/8").sourceIps).toEqual(["10.0.0.0/8"]);
  });

  it("a chip removes a chosen bucket with its prefixes and adds it back bare", () => {
    const c = addPrefix(withBuckets("media"), "media", "uploads/");
    const removed = toggleBucket(c, "media");
    expect(removed.buckets).toEqual([]);
    expect(toggleBucket(removed, "media").buckets).toEqual([{ name: "media", prefixes: [] }]);
  });

  it("suggests at most eight names not chosen yet that hold the typed text, in their order", () => {
    const names = Array.from({ length: 12 }, (_, i) => `logs-${i}`);
    const c = withBuckets("logs-0");
    expect(bucketSuggestions(c, names, "")).toEqual(names.slice(1, 9));
    expect(bucketSuggestions(c, [...names, "media"], "med")).toEqual(["media"]);
    expect(bucketSuggestions(c, names, "logs-1")).toEqual(["logs-1", "logs-10", "logs-11"]);
  });

  it("a template replaces the actions; custom keeps them; a ticked action switches to custom", () => {
    const ticked = setAction(setAction(defaultPolicyConfig(), "s3:DeleteObject", true), "s3:GetObject", false);
    expect(ticked).toMatchObject({ template: "custom", actions: ["s3:ListBucket", "s3:DeleteObject"] });
    const upload = chooseTemplate(ticked, "upload_only", templates);
    expect(upload).toMatchObject({ template: "upload_only", actions: ["s3:PutObject"] });
    expect(chooseTemplate(upload, "custom", templates)).toMatchObject({
      template: "custom",
      actions: ["s3:PutObject"],
    });
    expect(chooseTemplate(upload, "no_such", templates).actions).toEqual(["s3:PutObject"]);
    expect(setAction(upload, "s3:PutObject", true)).toMatchObject({ template: "custom", actions: ["s3:PutObject"] });
  });
});
