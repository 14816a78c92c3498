import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { App } from "@/App";
import { createQueryClient } from "@/lib/query";
import { account, unlockedHost, workspace } from "@/test/fixtures";
import type { FakeHost } from "@/test/fakeHost";
import { credential } from "./credential/testData";

let host: FakeHost;
beforeEach(() => {
  host = unlockedHost();
});

const open = async () => {
  render(<App client={createQueryClient()} initialPath="/workspaces" />);
  await screen.findByRole("heading", { name: "Workspaces" });
};

describe("WorkspacesPage", () => {
  it("shows the empty state without workspaces", async () => {
    await open();
    expect(await screen.findByText("No workspaces yet")).toBeInTheDocument();
  });

  it("shows the error panel and retries", async () => {
    let fail = true;
    host.on("workspaces_list", () => {
      if (fail) throw { code: "database", message: "Database error: locked" };
      return [];
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    expect(await screen.findByText("Database error: locked")).toBeInTheDocument();
    fail = false;
    await user.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("No workspaces yet")).toBeInTheDocument();
  });

  it("counts accounts and live credentials per card", async () => {
    host.on("workspaces_list", [workspace("w1", "Acme", { description: "Team A" }), workspace("w2", "Beta")]);
    host.on("accounts_list", [account("a1", "w1", "111111111111", "Prod")]);
    host.on("credentials_list", [
      credential({ id: "c1", workspaceId: "w2", provisionState: "complete" }),
      credential({ id: "c2", workspaceId: "w2", provisionState: "deprovisioned" }),
      credential({ id: "c3", workspaceId: "w2", provisionState: "failed" }),
    ]);
    await open();
    await screen.findByText("Acme");
    await waitFor(() => expect(screen.getAllByText("1 account")).toHaveLength(1));
    const cards = screen.getAllByTestId("workspace-card");
    expect(within(cards[0]).getByText("1 account")).toBeInTheDocument();
    expect(within(cards[0]).getByText("0 credentials")).toBeInTheDocument();
    expect(within(cards[1]).getByText("0 accounts")).toBeInTheDocument();
    expect(within(cards[1]).getByText("2 credentials")).toBeInTheDocument();
  });

  it("creates a workspace as typed, with the name rule guarding the button", async () => {
    host.on("workspace_create", ({ input }) => workspace("w9", input.name));
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    await user.click((await screen.findAllByRole("button", { name: "New workspace" }))[0]);
    const dialog = await screen.findByRole("dialog");
    const create = within(dialog).getByRole("button", { name: "Create" });
    const name = within(dialog).getByLabelText("Name");
    await user.type(name, "   ");
    expect(create).toBeDisabled();
    await user.clear(name);
    await user.type(name, "n".repeat(65));
    expect(create).toBeDisabled();
    await user.type(name, "{Backspace}");
    expect(create).toBeEnabled();
    await user.clear(name);
    await user.type(name, " Acme Production ");
    await user.click(within(dialog).getByRole("button", { name: "Colour #3b82f6" }));
    await user.click(create);
    expect(await screen.findByText("Workspace created")).toBeInTheDocument();
    expect(host.callsOf("workspace_create")[0].args).toEqual({
      input: { name: " Acme Production ", description: "", color: "#3b82f6" },
    });
    // The list is refetched after the change.
    await waitFor(() => expect(host.callsOf("workspaces_list").length).toBeGreaterThan(1));
  });

  it("edits a colourless workspace with the first palette colour preselected", async () => {
    host.on("workspaces_list", [workspace("w1", "Acme", { description: "Old" })]);
    host.on("workspace_update", () => {
      throw { code: "validation", message: "Workspace name must be 1-64 characters." };
    });
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    await user.click(await screen.findByRole("button", { name: "Workspace actions" }));
    await user.click(await screen.findByRole("menuitem", { name: /Edit/ }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByLabelText("Name")).toHaveValue("Acme");
    expect(within(dialog).getByRole("button", { name: "Colour #f59e0b" })).toHaveAttribute("aria-pressed", "true");
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(await screen.findAllByText("Workspace name must be 1-64 characters.")).not.toHaveLength(0);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(host.callsOf("workspace_update")[0].args).toEqual({
      id: "w1",
      input: { name: "Acme", description: "Old", color: "#f59e0b" },
    });
  });

  it("deletes only after the exact name is typed, then refetches every list", async () => {
    host.on("workspaces_list", [workspace("w1", "Acme Prod")]);
    host.on("workspace_delete", null);
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    await user.click(await screen.findByRole("button", { name: "Workspace actions" }));
    await user.click(await screen.findByRole("menuitem", { name: /Delete/ }));
    const confirm = await screen.findByRole("alertdialog");
    expect(within(confirm).getByText('Delete workspace "Acme Prod"?')).toBeInTheDocument();
    const go = within(confirm).getByRole("button", { name: "Delete local records" });
    await user.type(within(confirm).getByLabelText(/to confirm/), "acme prod");
    expect(go).toBeDisabled();
    await user.clear(within(confirm).getByLabelText(/to confirm/));
    await user.type(within(confirm).getByLabelText(/to confirm/), "Acme Prod");
    const before = { ws: host.callsOf("workspaces_list").length, acc: host.callsOf("accounts_list").length };
    await user.click(go);
    expect(await screen.findByText("Workspace removed from this app")).toBeInTheDocument();
    expect(host.callsOf("workspace_delete")[0].args).toEqual({ id: "w1" });
    await waitFor(() => {
      expect(host.callsOf("workspaces_list").length).toBeGreaterThan(before.ws);
      expect(host.callsOf("accounts_list").length).toBeGreaterThan(before.acc);
    });
  });

  it("submits the create and edit dialogs with Enter in the name field", async () => {
    host.on("workspaces_list", [workspace("w1", "Acme")]);
    host.on("workspace_create", ({ input }) => workspace("w9", input.name));
    host.on("workspace_update", ({ id, input }) => workspace(id, input.name));
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    await open();
    await user.click((await screen.findAllByRole("button", { name: "New workspace" }))[0]);
    let dialog = await screen.findByRole("dialog");
    // An invalid name keeps Enter from doing anything.
    await user.type(within(dialog).getByLabelText("Name"), "   {Enter}");
    expect(host.callsOf("workspace_create")).toHaveLength(0);
    await user.clear(within(dialog).getByLabelText("Name"));
    await user.type(within(dialog).getByLabelText("Name"), "Beta{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(host.callsOf("workspace_create")).toHaveLength(1);
    expect(host.callsOf("workspace_create")[0].args).toEqual({
      input: { name: "Beta", description: "", color: "#f59e0b" },
    });

    await user.click(await screen.findByRole("button", { name: "Workspace actions" }));
    await user.click(await screen.findByRole("menuitem", { name: /Edit/ }));
    dialog = await screen.findByRole("dialog");
    await user.type(within(dialog).getByLabelText("Name"), " Two{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(host.callsOf("workspace_update")).toHaveLength(1);
    expect(host.callsOf("workspace_update")[0].args).toMatchObject({ id: "w1", input: { name: "Acme Two" } });
  });
});
