import { describe, expect, it } from "vitest";
import { fitColumns, type ColumnWidths } from "@/lib/fitColumns";
import type { AwsAccount, CachedBucket } from "@/lib/types";
import { account } from "@/test/fixtures";
import {
  BUCKET_COLUMNS,
  accountsToDiscover,
  discoveredToast,
  nextSort,
  searchBuckets,
  sortBuckets,
  type BucketColumn,
  type Sort,
} from "./buckets";

const bucket = (
  accountPk: string,
  name: string,
  region: string | null,
  creationDate: string | null = null,
): CachedBucket => ({
  accountPk,
  name,
  region,
  creationDate,
  accessible: "unknown",
  versioning: null,
  tags: null,
  fetchedAt: "2026-01-01T00:00:00+00:00",
});

const accounts: AwsAccount[] = [
  account("a1", "w1", "111111111111", "Zeta"),
  { ...account("a2", "w1", "222222222222", "Alpha"), status: "disconnected" },
  account("a3", "w1", "333333333333", "Mid"),
];

describe("discovery targets", () => {
  it("covers the connected accounts in list order, or the chosen one whatever its status", () => {
    expect(accountsToDiscover(accounts, "all")).toEqual(["a1", "a3"]);
    expect(accountsToDiscover(accounts, "a2")).toEqual(["a2"]);
    expect(accountsToDiscover([accounts[1]], "all")).toEqual([]);
  });

  it.each([
    [0, "Discovered 0 buckets"],
    [1, "Discovered 1 bucket"],
    [4, "Discovered 4 buckets"],
  ])("reports %i as %s", (n, text) => {
    expect(discoveredToast(n)).toBe(text);
  });
});

describe("search and sort", () => {
  const list = [
    bucket("a1", "logs-eu", "eu-west-1", "2024-05-01T00:00:00Z"),
    bucket("a2", "assets", null, null),
    bucket("a3", "backups", "us-east-1", "2023-01-01T00:00:00Z"),
    bucket("ghost", "archive", "eu-west-2"),
  ];

  it.each([
    ["an empty term keeps everything", "   ", ["logs-eu", "assets", "backups", "archive"]],
    ["upper-case text is lower-cased and trimmed", " EU-WEST ", ["logs-eu", "archive"]],
    ["names match too", "back", ["backups"]],
    ["a bucket without region matches on its name only", "null", []],
  ])("%s", (_name, term, expected) => {
    expect(searchBuckets(list, term).map((b) => b.name)).toEqual(expected);
  });

  it.each([
    ["name ascending", { key: "name", dir: 1 }, ["archive", "assets", "backups", "logs-eu"]],
    ["name descending", { key: "name", dir: -1 }, ["logs-eu", "backups", "assets", "archive"]],
    ["region, missing first", { key: "region", dir: 1 }, ["assets", "logs-eu", "archive", "backups"]],
    [
      "account name, unknown account by its text",
      { key: "account", dir: 1 },
      ["assets", "backups", "archive", "logs-eu"],
    ],
    ["creation date, missing first", { key: "creationDate", dir: 1 }, ["assets", "archive", "backups", "logs-eu"]],
  ] as [string, Sort, string[]][])("sorts by %s", (_name, sort, expected) => {
    expect(sortBuckets(list, sort, accounts).map((b) => b.name)).toEqual(expected);
  });

  it("reverses on a second click of the same header and starts ascending on another", () => {
    const once = nextSort({ key: "name", dir: 1 }, "name");
    expect(once).toEqual({ key: "name", dir: -1 });
    expect(nextSort(once, "region")).toEqual({ key: "region", dir: 1 });
  });
});

describe("the table's columns", () => {
  // The columns' widths as the window measured them (the cells' padding included), for a bucket
  // name of 40 characters and an account name of 24.
  const long: Record<BucketColumn, ColumnWidths> = {
    name: { content: 296, header: 79 },
    region: { content: 103, header: 84 },
    account: { content: 194, header: 92 },
    created: { content: 104, header: 92 },
    access: { content: 110, header: 60 },
    versioning: { content: 91, header: 91 },
    fetched: { content: 76, header: 64 },
    actions: { content: 228, header: 17 },
  };
  // A name of 15 characters in an account named "E2E admin".
  const short = { ...long, name: { content: 121, header: 79 }, account: { content: 92, header: 92 } };
  const all = BUCKET_COLUMNS.map((c) => c.id);

  // The page area's table box: 974 px at the default window (1280 x 820), 654 px at the smallest.
  it.each([
    ["long names, default window", long, 974, ["name", "region", "account", "access", "actions"], true],
    ["long names, smallest window", long, 654, ["name", "account", "access", "actions"], false],
    ["short names, default window", short, 974, all, true],
    ["short names, smallest window", short, 654, ["name", "region", "account", "access", "actions"], true],
  ] as const)("%s", (_, widths, box, shown, whole) => {
    const fitted = fitColumns(BUCKET_COLUMNS, box, widths);
    expect(fitted.map((c) => c.id)).toEqual(shown);
    const width = Object.fromEntries(fitted.map((c) => [c.id, c.width]));
    expect(width.name >= widths.name.content && width.account >= widths.account.content).toBe(whole);
    for (const c of fitted) expect(c.width).toBeGreaterThanOrEqual(widths[c.id].header);
    expect(fitted.reduce((sum, c) => sum + c.width, 0)).toBe(box);
  });

  it("gives way in the order fetched, versioning, created, region", () => {
    const order: BucketColumn[] = [];
    let shown: BucketColumn[] = all;
    for (let box = 1300; box > 400; box--) {
      const now = fitColumns(BUCKET_COLUMNS, box, short).map((c) => c.id);
      order.push(...shown.filter((c) => !now.includes(c)));
      shown = now;
    }
    expect(order).toEqual(["fetched", "versioning", "created", "region"]);
  });
});
