import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import type { CredentialSummary, Dashboard, SweepSummary } from "@/lib/types";
import { emptyDashboard, unlockedHost } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost();
});

const DAY = 86_400_000;
const iso = (offsetMs: number) => new Date(Date.now() + offsetMs).toISOString();

const summary = (id: string, name: string, extra: Partial<CredentialSummary> = {}): CredentialSummary => ({
  id,
  name,
  userName: `orvane-${name}`,
  workspaceId: "w1",
  awsAccountId: "111122223333",
  status: "active_in_aws",
  createdAt: iso(-2 * DAY),
  rotationDueAt: null,
  lastVerifiedAt: null,
  ...extra,
});

const sweep = (extra: Partial<SweepSummary> = {}): SweepSummary => ({
  startedAt: iso(-1000),
  finishedAt: iso(0),
  accountsChecked: 1,
  accountsSkipped: [],
  credentialsChecked: 3,
  credentialsFailed: 0,
  attention: 0,
  changed: [],
  trigger: "manual",
  ...extra,
});

const open = async () => {
  render(<App client={createQueryClient()} initialPath="/" />);
  await screen.findByRole("heading", { name: "Dashboard" });
};

const card = (title: string) =>
  screen
    .getAllByTestId("dashboard-card")
    .find((c) => c.querySelector("div")?.textContent?.includes(title)) as HTMLElement;

describe("DashboardPage", () => {
  it("before any workspace: the get-started card, the local-records header and every empty text", async () => {
    await open();
    expect(screen.getByTestId("get-started")).toHaveTextContent("Get started");
    expect(within(screen.getByTestId("get-started")).getByRole("link", { name: "Create a workspace" })).toHaveAttribute(
      "href",
      "/workspaces",
    );
    expect(
      screen.getByText(/^Counts come from local records\. Run a reconciliation to verify every credential against AWS/),
    ).toBeInTheDocument();
    for (const text of [
      "Nothing needs attention.",
      "No rotations are due.",
      "No credentials generated yet.",
      "No activity recorded yet.",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(within(card("AWS connection health")).getByRole("link", { name: "Connect one." })).toHaveAttribute(
      "href",
      "/accounts",
    );
    expect(screen.queryByText("Orphaned local records")).not.toBeInTheDocument();
    expect(screen.getByRole("link", { name: "View all activity" })).toHaveAttribute("href", "/activity");
    expect(screen.getByRole("link", { name: "Generate credentials" })).toHaveAttribute("href", "/credentials/new");
  });

  it("shows the tiles and every list of the snapshot", async () => {
    const due = summary("c1", "uploader", { rotationDueAt: iso(-3 * DAY) });
    const soon = summary("c2", "reader", { rotationDueAt: iso(30 * 3_600_000) });
    const dashboard: Dashboard = {
      ...emptyDashboard,
      workspaces: 2,
      accounts: 3,
      connectedAccounts: 1,
      managedIdentities: 4,
      activeKeys: 5,
      inactiveKeys: 6,
      rotationDue: [due, soon],
      attention: [
        {
          credential: summary("c3", "broken", { status: "sync_required" }),
          reason: "Local and AWS state differ; reconcile.",
        },
      ],
      recentCredentials: [due],
      recentActivity: [
        {
          id: "e1",
          ts: iso(-60_000),
          workspaceId: null,
          awsAccountId: null,
          action: "account.connected",
          target: "Prod",
          success: false,
          error: "x",
          details: null,
        },
      ],
      accountHealth: [
        {
          id: "a1",
          displayName: "Prod",
          accountId: null,
          status: "expired",
          statusMessage: null,
          lastConnectedAt: null,
          isRootIdentity: true,
        },
      ],
      orphanedRecords: [summary("c4", "lost")],
    };
    host.on("dashboard_get", dashboard);
    await open();
    expect(screen.queryByTestId("get-started")).not.toBeInTheDocument();
    const tiles = [
      "Workspaces 2",
      "AWS accounts 3",
      "Managed IAM users 4",
      "Active keys 5",
      "Inactive keys 6",
      "Rotation due 2",
      "Need attention 1",
    ];
    for (const t of tiles) {
      const [label, n] = [t.slice(0, t.lastIndexOf(" ")), t.slice(t.lastIndexOf(" ") + 1)];
      expect(within(screen.getByTestId("tiles")).getByText(label).previousSibling).toHaveTextContent(n);
    }
    expect(screen.getByText("1 connected")).toBeInTheDocument();
    expect(screen.getByText("within 14 days")).toBeInTheDocument();

    const rotation = card("Rotation reminders");
    expect(within(rotation).getByText("3d overdue")).toBeInTheDocument();
    expect(within(rotation).getByText("2d")).toBeInTheDocument();
    expect(within(rotation).getAllByRole("link")[0]).toHaveAttribute("href", "/credentials/c1");
    expect(within(card("Requires attention")).getByText("Local and AWS state differ; reconcile.")).toBeInTheDocument();
    expect(within(card("Requires attention")).getByText("Sync required")).toBeInTheDocument();
    const health = card("AWS connection health");
    expect(within(health).getByText("root")).toBeInTheDocument();
    expect(within(health).getByText("— · never connected")).toBeInTheDocument();
    expect(within(health).getByText("Session expired")).toBeInTheDocument();
    expect(within(card("Recently created")).getByText("2 days ago")).toBeInTheDocument();
    expect(within(card("Recent activity")).getByText("failed")).toBeInTheDocument();
    expect(within(card("Recent activity")).getByText("account.connected")).toBeInTheDocument();
    // A target cut in its row keeps its full text on hover.
    expect(within(card("Recent activity")).getByText("Prod")).toHaveAttribute("title", "Prod");
    expect(within(card("Orphaned local records")).getByText("lost")).toBeInTheDocument();
  });

  it("reconciles on request: busy meanwhile, a toast with the skipped accounts, and the header follows", async () => {
    let finish: (s: SweepSummary) => void = () => {};
    const done = sweep({ accountsSkipped: ["Ops (MFA code required)", "Dev (AWS error (Timeout): x)"] });
    let stored: SweepSummary | null = null;
    host.on("reconcile_last", () => stored);
    host.on("reconcile_sweep", () => new Promise<SweepSummary>((resolve) => (finish = resolve)));
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    const button = screen.getByRole("button", { name: "Reconcile with AWS" });
    await user.click(button);
    expect(button).toBeDisabled();
    stored = done;
    await act(async () => finish(done));
    expect(await screen.findByText("Checked 3 credential(s) across 1 account(s)")).toBeInTheDocument();
    expect(screen.getByText("Skipped: Ops (MFA code required); Dev (AWS error (Timeout): x)")).toBeInTheDocument();
    expect(
      await screen.findByText(
        "Last reconciliation against AWS just now (manual): 3 credential(s) in 1 account(s), 2 account(s) skipped. Secrets are never revalidated automatically.",
      ),
    ).toBeInTheDocument();
    expect(button).toBeEnabled();
    expect(host.callsOf("reconcile_sweep")[0].args).toEqual({});
  });

  it("shows a failed sweep as a toast and changes nothing else", async () => {
    host.on("reconcile_sweep", () => {
      throw { code: "vault_locked", message: "The vault is locked." };
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    await user.click(screen.getByRole("button", { name: "Reconcile with AWS" }));
    expect(await screen.findByText("The vault is locked.")).toBeInTheDocument();
    expect(screen.getByText(/^Counts come from local records\./)).toBeInTheDocument();
  });

  it("refreshes by itself when a sweep completes elsewhere", async () => {
    await open();
    const before = host.callsOf("dashboard_get").length;
    host.on("dashboard_get", { ...emptyDashboard, workspaces: 1 });
    host.on("reconcile_last", sweep({ trigger: "scheduled" }));
    act(() => host.emit("reconcile-complete", sweep({ trigger: "scheduled" })));
    await waitFor(() => expect(host.callsOf("dashboard_get").length).toBeGreaterThan(before));
    expect(await screen.findByText(/^Last reconciliation against AWS just now \(scheduled\)/)).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByTestId("get-started")).not.toBeInTheDocument());
  });

  it("replaces the page with the error panel and retries", async () => {
    let fail = true;
    host.on("dashboard_get", () => {
      if (fail) throw { code: "database", message: "Database error: disk I/O error" };
      return emptyDashboard;
    });
    host.on("reconcile_last", () => {
      throw { code: "database", message: "ignored" };
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    render(<App client={createQueryClient()} initialPath="/" />);
    expect(await screen.findByText("Database error: disk I/O error")).toBeInTheDocument();
    fail = false;
    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText(/^Counts come from local records\./)).toBeInTheDocument();
  });
});
