import { describe, expect, it } from "vitest";
import { fitColumns, type ColumnWidths } from "@/lib/fitColumns";
import type { AccessKey, CredentialWire } from "@/lib/types";
import { account, workspace } from "@/test/fixtures";
import {
  ALL,
  CREDENTIAL_COLUMNS,
  accountLabel,
  ariaSort,
  filterCredentials,
  groupCredentials,
  initialFilters,
  initialSort,
  nextSort,
  rowTexts,
  shownKey,
  sortCredentials,
  type CredentialColumn,
  type Filters,
  type Lookups,
} from "./credentialsList";

const key = (accessKeyId: string, awsStatus: AccessKey["awsStatus"]) =>
  ({ id: "k-" + accessKeyId, accessKeyId, awsStatus }) as AccessKey;

function cred(id: string, over: Partial<CredentialWire> & { name?: string; buckets?: string[] } = {}): CredentialWire {
  const { name = id, buckets = [], ...rest } = over;
  return {
    id,
    workspaceId: "w1",
    accountPk: "a1",
    awsAccountId: "111111111111",
    metadata: { name, purpose: null, application: null, owner: null, environment: "development", description: null },
    userName: `cvn-${name}-abc123`,
    policyConfig: {
      template: "read_only",
      buckets: buckets.map((b) => ({ name: b, prefixes: [] })),
      actions: ["s3:GetObject"],
    },
    keys: [],
    status: "active_in_aws",
    createdAt: "2026-01-01T00:00:00+00:00",
    lastVerifiedAt: null,
    ...rest,
  } as CredentialWire;
}

const lookups: Lookups = {
  workspaces: [workspace("w1", "Acme"), workspace("w2", "Beta")],
  accounts: [account("a1", "w1", "111111111111", "Prod")],
};

const list = [
  cred("c1", {
    name: "uploader",
    buckets: ["media"],
    keys: [key("AKIAOLDKEY0000000001", "deleted"), key("AKIALIVEKEY000000002", "active")],
    metadata: {
      name: "uploader",
      purpose: "Avatars",
      application: "acme-web",
      owner: "Platform",
      environment: "production",
      description: null,
    },
  }),
  cred("c2", { name: "reader", buckets: ["logs", "media"], workspaceId: "w2", status: "inactive_in_aws" }),
  cred("c3", {
    name: "orphan",
    buckets: [],
    accountPk: "gone",
    awsAccountId: "222222222222",
    status: "deleted_in_aws",
  }),
];

describe("search and filters", () => {
  const cases: { name: string; filters: Partial<Filters>; expected: string[] }[] = [
    { name: "nothing typed", filters: {}, expected: ["c1", "c2", "c3"] },
    { name: "part of a deleted key's id", filters: { search: "oldkey" }, expected: ["c1"] },
    { name: "a live key id in capitals", filters: { search: " AKIALIVEKEY " }, expected: ["c1"] },
    { name: "a bucket", filters: { search: "logs" }, expected: ["c2"] },
    { name: "a bucket held by two", filters: { search: "media" }, expected: ["c1", "c2"] },
    { name: "the owner, any case", filters: { search: "platform" }, expected: ["c1"] },
    { name: "the application", filters: { search: "acme-web" }, expected: ["c1"] },
    { name: "the purpose", filters: { search: "avatars" }, expected: ["c1"] },
    { name: "the IAM user", filters: { search: "cvn-reader" }, expected: ["c2"] },
    { name: "the AWS account id", filters: { search: "2222" }, expected: ["c3"] },
    { name: "no match", filters: { search: "nothing-like-it" }, expected: [] },
    { name: "status", filters: { status: "inactive_in_aws" }, expected: ["c2"] },
    { name: "workspace", filters: { workspace: "w1" }, expected: ["c1", "c3"] },
    { name: "environment", filters: { environment: "production" }, expected: ["c1"] },
    { name: "filters and search together", filters: { workspace: "w1", search: "media" }, expected: ["c1"] },
    {
      name: "all means no filter",
      filters: { status: ALL, workspace: ALL, environment: ALL },
      expected: ["c1", "c2", "c3"],
    },
  ];
  it.each(cases)("$name", ({ filters, expected }) => {
    expect(filterCredentials(list, { ...initialFilters, ...filters }).map((c) => c.id)).toEqual(expected);
  });
});

describe("sorting", () => {
  const dated = [
    cred("b", { name: "beta", createdAt: "2026-02-01T00:00:00+00:00", status: "sync_required" }),
    cred("a", { name: "Alpha", createdAt: "2026-03-01T00:00:00+00:00", status: "active_in_aws" }),
    cred("c", { name: "charlie", createdAt: "2026-01-01T00:00:00+00:00", status: "local_only" }),
  ];
  it.each([
    { sort: initialSort, expected: ["a", "b", "c"] },
    { sort: { key: "createdAt", direction: 1 } as const, expected: ["c", "b", "a"] },
    { sort: { key: "name", direction: 1 } as const, expected: ["a", "b", "c"] },
    { sort: { key: "name", direction: -1 } as const, expected: ["c", "b", "a"] },
    { sort: { key: "status", direction: 1 } as const, expected: ["a", "c", "b"] },
  ])("$sort.key $sort.direction", ({ sort, expected }) => {
    expect(sortCredentials(dated, sort).map((c) => c.id)).toEqual(expected);
  });

  it("a first click on a column sorts it ascending, a second reverses it", () => {
    const first = nextSort(initialSort, "createdAt");
    expect(first).toEqual({ key: "createdAt", direction: 1 });
    expect(nextSort(first, "createdAt")).toEqual({ key: "createdAt", direction: -1 });
    expect(nextSort(first, "name")).toEqual({ key: "name", direction: 1 });
    expect([ariaSort(initialSort, "createdAt"), ariaSort(first, "createdAt"), ariaSort(first, "name")]).toEqual([
      "descending",
      "ascending",
      "none",
    ]);
  });
});

describe("grouping and labels", () => {
  const names = (grouping: Parameters<typeof groupCredentials>[1]) =>
    groupCredentials(list, grouping, lookups).map((g) => [g.name, g.items.map((c) => c.id)]);

  it.each([
    { grouping: "none", expected: [[null, ["c1", "c2", "c3"]]] },
    {
      grouping: "workspace",
      expected: [
        ["Acme", ["c1", "c3"]],
        ["Beta", ["c2"]],
      ],
    },
    {
      grouping: "account",
      expected: [
        ["Prod", ["c1", "c2"]],
        ["222222222222 (removed)", ["c3"]],
      ],
    },
    {
      grouping: "bucket",
      expected: [
        ["media", ["c1"]],
        ["logs, media", ["c2"]],
        ["—", ["c3"]],
      ],
    },
  ] as const)("by $grouping", ({ grouping, expected }) => {
    expect(names(grouping)).toEqual(expected);
  });

  it("names a removed account by its AWS account id", () => {
    expect(accountLabel(list[2], lookups)).toBe("222222222222 (removed)");
    expect(accountLabel(list[0], lookups)).toBe("Prod");
  });

  it("shows the first active live key and counts the other live ones", () => {
    const k = (id: string, s: AccessKey["awsStatus"]) => key(id, s);
    expect(shownKey(cred("x", { keys: [k("A", "inactive"), k("B", "active"), k("C", "deleted")] }))).toEqual({
      key: k("B", "active"),
      more: 1,
    });
    expect(shownKey(cred("x", { keys: [k("A", "inactive"), k("B", "unknown")] })).key?.accessKeyId).toBe("A");
    expect(shownKey(cred("x", { keys: [k("A", "deleted")] }))).toEqual({ key: undefined, more: 0 });
  });
});

describe("the table's columns", () => {
  // The columns' widths as the window measured them (the cells' padding included), for a name of
  // 32 characters in "Team Atlas · Provisioner main", its generated IAM user name and one bucket.
  const walk: Record<CredentialColumn, ColumnWidths> = {
    name: { content: 248, header: 60 },
    user: { content: 317, header: 69 },
    key: { content: 82, header: 82 },
    scope: { content: 142, header: 97 },
    environment: { content: 113, header: 49 },
    owner: { content: 116, header: 56 },
    status: { content: 118, header: 66 },
    created: { content: 104, header: 79 },
    verified: { content: 76, header: 61 },
  };
  // A short name ("uploader") in the same workspace: its workspace line is the widest text.
  const short = { ...walk, name: { content: 190, header: 60 }, user: { content: 149, header: 69 } };
  const all = CREDENTIAL_COLUMNS.map((c) => c.id);

  // The page area's table box: 974 px at the default window (1280 x 820), 654 px at the smallest.
  const narrow: CredentialColumn[] = ["name", "user", "environment", "status"];
  it.each([
    ["the walk, default window", walk, 974, ["name", "user", "scope", "environment", "status"], true],
    ["the walk, smallest window", walk, 654, narrow, false],
    ["a short name, default window", short, 974, all.filter((c) => c !== "verified"), true],
    ["a short name, wide window", short, 1200, all, true],
    ["a short name, smallest window", short, 654, narrow, true],
  ] as const)("%s", (_, widths, box, shown, userWhole) => {
    const fitted = fitColumns(CREDENTIAL_COLUMNS, box, widths);
    expect(fitted.map((c) => c.id)).toEqual(shown);
    const width = Object.fromEntries(fitted.map((c) => [c.id, c.width]));
    // The name whole at every size; the IAM user name cut only where nothing less needed shows.
    expect(width.name).toBeGreaterThanOrEqual(widths.name.content);
    expect(width.user >= widths.user.content).toBe(userWhole);
    // Badges, dates and the key never cut; no column narrower than its header.
    for (const c of fitted) {
      const spec = CREDENTIAL_COLUMNS.find((s) => s.id === c.id)!;
      if (spec.fit === "content") expect(c.width).toBe(widths[c.id].content);
      expect(c.width).toBeGreaterThanOrEqual(widths[c.id].header);
    }
    expect(fitted.reduce((sum, c) => sum + c.width, 0)).toBe(box);
  });

  it("gives way in the order verified, owner, created, key, bucket scope", () => {
    const order: CredentialColumn[] = [];
    let shown: CredentialColumn[] = all;
    for (let box = 1300; box > 500; box--) {
      const now = fitColumns(CREDENTIAL_COLUMNS, box, short).map((c) => c.id);
      order.push(...shown.filter((c) => !now.includes(c)));
      shown = now;
    }
    expect(order).toEqual(["verified", "owner", "created", "key", "scope"]);
  });

  it("writes a row's texts as the table shows them", () => {
    const t = rowTexts(list[0], lookups, Date.parse("2026-01-02T00:00:00+00:00"));
    expect(t).toMatchObject({ name: "uploader", where: "Acme · Prod", key: "AKIA…0002", more: 0, owner: "Platform" });
    expect(t.scope).toEqual([{ name: "media", prefixes: "" }]);
    expect(rowTexts(list[2], lookups).where).toBe("Acme · 222222222222 (removed)");
    expect(rowTexts(list[2], lookups).key).toBe("—");
  });
});
