import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import type { AuditEvent } from "@/lib/types";
import { account, unlockedHost, workspace } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";
import { accountName, accountOptions } from "./ActivityPage";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost();
});

const event = (i: number, extra: Partial<AuditEvent> = {}): AuditEvent => ({
  id: `e${i}`,
  ts: "2026-03-01T10:00:00+00:00",
  workspaceId: null,
  awsAccountId: null,
  action: "workspace.created",
  target: `target-${i}`,
  success: true,
  error: null,
  details: null,
  ...extra,
});

const open = async () => {
  render(<App client={createQueryClient()} initialPath="/activity" />);
  await screen.findByRole("heading", { name: "Activity" });
};

describe("account names", () => {
  const accounts = [
    account("a1", "w", "111111111111", "Prod"),
    account("a2", "w", "111111111111", "Prod again"),
    account("a3", "w", null, "No id"),
    account("a4", "w", "222222222222", "Dev"),
  ];
  it("use the first account with the id, else the id itself", () => {
    expect(accountName(accounts, "111111111111")).toBe("Prod");
    expect(accountName(accounts, "999999999999")).toBe("999999999999");
    expect(accountName(accounts, null)).toBe("");
  });
  it("give one filter entry per distinct id", () => {
    expect(accountOptions(accounts)).toEqual([
      { value: "111111111111", label: "Prod (111111111111)" },
      { value: "222222222222", label: "Dev (222222222222)" },
    ]);
  });
});

describe("ActivityPage", () => {
  it("sends the initial query and shows the empty state", async () => {
    await open();
    expect(await screen.findByText("No activity")).toBeInTheDocument();
    expect(host.callsOf("audit_list")[0].args).toEqual({
      query: { search: null, action: null, workspaceId: null, awsAccountId: null, limit: 100, offset: null },
    });
  });

  it.each([
    [99, false],
    [100, true],
  ])("with %d events shows Load more: %s", async (count, shown) => {
    host.on(
      "audit_list",
      Array.from({ length: count }, (_, i) => event(i)),
    );
    await open();
    await screen.findByText("target-0");
    expect(screen.queryByRole("button", { name: "Load more" }) !== null).toBe(shown);
  });

  it("raises the limit by 200 and sends the search as typed", async () => {
    host.on("audit_list", ({ query }) =>
      Array.from({ length: (query as { limit: number }).limit }, (_, i) => event(i)),
    );
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    await user.click(await screen.findByRole("button", { name: "Load more" }));
    await waitFor(() => expect(host.callsOf("audit_list").at(-1)!.args.query).toMatchObject({ limit: 300 }));
    await user.type(screen.getByPlaceholderText("Search action, target or details"), "  ");
    await waitFor(() => expect(host.callsOf("audit_list").at(-1)!.args.query).toMatchObject({ search: "  " }));
  });

  it("opens a failed event to show its error above the details", async () => {
    host.on("workspaces_list", [workspace("w1", "Acme")]);
    host.on("accounts_list", [account("a1", "w1", "111111111111", "Prod")]);
    host.on("audit_list", [
      event(1, {
        success: false,
        error: "AWS denied the request (AccessDenied): no",
        details: { user: "u", n: 1 },
        workspaceId: "w1",
        awsAccountId: "999999999999",
      }),
      event(2),
    ]);
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    const rows = await screen.findAllByTestId("event-row");
    expect(screen.getByText("failed")).toBeInTheDocument();
    expect(screen.getByText("ok")).toBeInTheDocument();
    expect(await screen.findByText("999999999999")).toBeInTheDocument();
    // The row without details or error cannot open.
    expect(rows[1].querySelector('[role="button"]')).toBeNull();
    await user.click(rows[0].querySelector('[role="button"]')!);
    expect(screen.getByText("AWS denied the request (AccessDenied): no")).toBeInTheDocument();
    expect(screen.getByText(/"user": "u"/).textContent).toBe('{\n  "user": "u",\n  "n": 1\n}');
  });
});
