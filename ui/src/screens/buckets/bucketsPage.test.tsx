import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { Toaster } from "sonner";
import { beforeEach, describe, expect, it } from "vitest";
import { createQueryClient } from "@/lib/query";
import type { AwsAccount, CachedBucket } from "@/lib/types";
import { account, unlockedHost } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";
import { BucketsPage } from "./BucketsPage";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost();
});

const bucket = (accountPk: string, name: string, extra: Partial<CachedBucket> = {}): CachedBucket => ({
  accountPk,
  name,
  region: "eu-west-1",
  creationDate: "2024-05-01T10:00:00.000Z",
  accessible: "unknown",
  versioning: null,
  tags: null,
  fetchedAt: new Date().toISOString(),
  ...extra,
});

const accounts: AwsAccount[] = [
  account("a1", "w1", "111111111111", "Prod"),
  { ...account("a2", "w1", "222222222222", "Old"), status: "disconnected" },
  account("a3", "w1", "333333333333", "Dev"),
];

/** Shows where a link led and the navigation state it carried. */
function Landing() {
  const location = useLocation();
  return <pre data-testid="landing">{JSON.stringify({ path: location.pathname, state: location.state })}</pre>;
}

const open = async () => {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter initialEntries={["/buckets"]}>
        <Routes>
          <Route path="/buckets" element={<BucketsPage />} />
          <Route path="/credentials/new" element={<Landing />} />
        </Routes>
      </MemoryRouter>
      <Toaster />
    </QueryClientProvider>,
  );
  await screen.findByRole("heading", { name: "S3 Buckets" });
  return userEvent.setup({ delay: null, pointerEventsCheck: 0 });
};

const names = () => screen.getAllByTestId("bucket-row").map((r) => r.firstChild?.textContent);

describe("BucketsPage", () => {
  it("refuses to discover without a connected account and sends nothing", async () => {
    host.on("accounts_list", [accounts[1]]);
    const user = await open();
    expect(await screen.findByText("No buckets discovered yet")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Refresh from AWS" }));
    expect(await screen.findByText("No connected accounts to discover buckets from.")).toBeInTheDocument();
    expect(host.callsOf("buckets_discover")).toHaveLength(0);
  });

  it("discovers the connected accounts one after another and adds up what they found", async () => {
    host.on("accounts_list", accounts);
    const started: string[] = [];
    const finish = new Map<string, (v: CachedBucket[]) => void>();
    host.on("buckets_discover", ({ accountPk }) => {
      started.push(String(accountPk));
      return new Promise((resolve) => finish.set(String(accountPk), resolve));
    });
    const user = await open();
    await waitFor(() => expect(host.callsOf("accounts_list")).toHaveLength(1));
    await user.click(screen.getByRole("button", { name: "Refresh from AWS" }));
    await waitFor(() => expect(started).toEqual(["a1"]));
    // The second account waits for the first.
    await act(async () => finish.get("a1")!([bucket("a1", "x"), bucket("a1", "y"), bucket("a1", "z")]));
    await waitFor(() => expect(started).toEqual(["a1", "a3"]));
    const listReads = host.callsOf("buckets_cached").length;
    await act(async () => finish.get("a3")!([bucket("a3", "w")]));
    expect(await screen.findByText("Discovered 4 buckets")).toBeInTheDocument();
    await waitFor(() => expect(host.callsOf("buckets_cached").length).toBeGreaterThan(listReads));
  });

  it("discovers a chosen account whatever its status, and shows its failure", async () => {
    host.on("accounts_list", accounts);
    host.on("buckets_discover", () => {
      throw { code: "aws", message: "AWS error (ExpiredToken): Listing buckets: expired" };
    });
    const user = await open();
    await user.click(screen.getByRole("combobox", { name: "Account" }));
    await user.click(await screen.findByRole("option", { name: "Old" }));
    await waitFor(() => expect(host.callsOf("buckets_cached").at(-1)?.args).toEqual({ accountPk: "a2" }));
    await user.click(screen.getByRole("button", { name: "Refresh from AWS" }));
    expect(await screen.findByText("AWS error (ExpiredToken): Listing buckets: expired")).toBeInTheDocument();
    expect(host.callsOf("buckets_discover").map((c) => c.args)).toEqual([{ accountPk: "a2" }]);
  });

  it("searches lower-cased, sorts by the clicked column and tells an empty search from an empty cache", async () => {
    host.on("accounts_list", accounts);
    host.on("buckets_cached", [
      bucket("a1", "logs", { region: "eu-west-1", accessible: "missing" }),
      bucket("a3", "assets", { region: "us-east-1", accessible: "accessible", versioning: "Enabled" }),
      bucket("gone", "backups", { region: null }),
    ]);
    const user = await open();
    await screen.findByText("logs");
    expect(names()).toEqual(["assets", "backups", "logs"]);
    const row = screen.getAllByTestId("bucket-row")[2];
    expect(within(row).getByText("Not found")).toBeInTheDocument();
    expect(within(screen.getAllByTestId("bucket-row")[1]).getByText("unknown account")).toBeInTheDocument();
    expect(within(screen.getAllByTestId("bucket-row")[1]).getByText("unknown")).toBeInTheDocument();

    const header = (name: string) => screen.getByRole("button", { name });
    await user.click(header("Bucket"));
    expect(names()).toEqual(["logs", "backups", "assets"]);
    expect(header("Bucket").closest("th")).toHaveAttribute("aria-sort", "descending");
    await user.click(header("Region"));
    expect(names()).toEqual(["backups", "logs", "assets"]);
    expect(header("Bucket").closest("th")).toHaveAttribute("aria-sort", "none");
    await user.click(header("Account"));
    expect(names()).toEqual(["assets", "logs", "backups"]);

    await user.type(screen.getByPlaceholderText("Search by name or region"), " EU-WEST");
    expect(names()).toEqual(["logs"]);
    await user.type(screen.getByPlaceholderText("Search by name or region"), "zzz");
    expect(screen.getByText("No buckets match")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Discover buckets" })).not.toBeInTheDocument();
  });

  it("inspects a bucket and follows its link into the new-credential wizard with the account and name", async () => {
    host.on("accounts_list", accounts);
    host.on("buckets_cached", [bucket("a1", "logs")]);
    host.on("bucket_inspect", ({ accountPk, name }) => ({
      bucket: bucket(String(accountPk), String(name), { accessible: "forbidden", tags: [], versioning: null }),
      notes: ["Versioning status not readable (s3:GetBucketVersioning denied)."],
    }));
    const user = await open();
    await user.click(await screen.findByRole("button", { name: "Inspect" }));
    const dialog = await screen.findByRole("dialog", { name: "logs" });
    expect(host.callsOf("bucket_inspect")[0].args).toEqual({ accountPk: "a1", name: "logs" });
    expect(within(dialog).getByText("Forbidden")).toBeInTheDocument();
    expect(within(dialog).getByText("none")).toBeInTheDocument();
    expect(within(dialog).getByText("unknown")).toBeInTheDocument();
    expect(
      within(dialog).getByText("Versioning status not readable (s3:GetBucketVersioning denied)."),
    ).toBeInTheDocument();
    await user.click(within(dialog).getByRole("link", { name: "Generate credentials for this bucket" }));
    expect(JSON.parse((await screen.findByTestId("landing")).textContent!)).toEqual({
      path: "/credentials/new",
      state: { accountPk: "a1", bucket: "logs" },
    });
  });

  it("marks only the inspected row busy, and shows tags as key=value", async () => {
    host.on("accounts_list", accounts);
    host.on("buckets_cached", [bucket("a1", "shared"), bucket("a3", "shared")]);
    let finish: () => void = () => {};
    host.on(
      "bucket_inspect",
      ({ accountPk }) =>
        new Promise((resolve) => {
          finish = () =>
            resolve({
              bucket: bucket(String(accountPk), "shared", {
                tags: [
                  ["team", "ops"],
                  ["env", "prod"],
                ],
              }),
              notes: [],
            });
        }),
    );
    const user = await open();
    await screen.findAllByText("shared");
    const [first, second] = screen.getAllByRole("button", { name: "Inspect" });
    await user.click(second);
    expect(second).toBeDisabled();
    expect(first).toBeEnabled();
    await act(async () => finish());
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("team=ops")).toBeInTheDocument();
    expect(within(dialog).getByText("env=prod")).toBeInTheDocument();
    expect(second).toBeEnabled();
  });

  it("follows a row's Credentials link with the bucket's account and name", async () => {
    host.on("accounts_list", accounts);
    host.on("buckets_cached", [bucket("a3", "assets")]);
    const user = await open();
    await user.click(await screen.findByRole("link", { name: "Credentials" }));
    expect(JSON.parse((await screen.findByTestId("landing")).textContent!).state).toEqual({
      accountPk: "a3",
      bucket: "assets",
    });
  });
});
