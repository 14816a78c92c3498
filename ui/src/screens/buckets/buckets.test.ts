import { describe, expect, it } from "vitest";
import type { AwsAccount, CachedBucket } from "@/lib/types";
import { account } from "@/test/fixtures";
import { accountsToDiscover, discoveredToast, nextSort, searchBuckets, sortBuckets, type Sort } from "./buckets";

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
