import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { TooltipProvider } from "@/components/ui/controls";
import { createQueryClient } from "@/lib/query";
import { defaultSettings } from "@/test/fixtures";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import { UpdateWidget } from "./UpdateWidget";

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost().on("settings_get", { ...defaultSettings, autoCheckUpdates: false });
});

const renderWidget = () =>
  render(
    <QueryClientProvider client={createQueryClient()}>
      <TooltipProvider>
        <UpdateWidget />
      </TooltipProvider>
    </QueryClientProvider>,
  );

describe("UpdateWidget", () => {
  it("shows the version and checks only when asked while automatic checks are off", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderWidget();
    expect(await screen.findByText("v0.3.1")).toBeInTheDocument();
    await new Promise((r) => setTimeout(r, 50));
    expect(host.checks).toBe(0);
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(await screen.findByRole("button", { name: "Up to date" })).toBeInTheDocument();
    expect(host.checks).toBe(1);
  });

  it("shows a manual failure and clears it on click", async () => {
    host.update = new Error("Could not reach the update server");
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderWidget();
    await user.click(await screen.findByRole("button", { name: "Check for updates" }));
    const line = await screen.findByText("Could not reach the update server");
    await user.click(line);
    await waitFor(() => expect(screen.queryByText("Could not reach the update server")).not.toBeInTheDocument());
  });

  it("offers an update in a dialog, without a release date when it has none, and installs it", async () => {
    host.update = { version: "0.4.0", date: null, notes: "Faster start-up" };
    host.installEvents = [
      { event: "Started", contentLength: 2_097_152 },
      { event: "Progress", chunkLength: 1024 },
    ];
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderWidget();
    await screen.findByText("v0.3.1");
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    const dialog = await screen.findByRole("dialog");
    expect(screen.getByText("Orvane v0.4.0")).toBeInTheDocument();
    expect(screen.getByText("You have v0.3.1.")).toBeInTheDocument();
    expect(screen.getByText("Faster start-up")).toBeInTheDocument();
    expect(dialog).toHaveTextContent("Installing restarts the app");
    await user.click(screen.getByRole("button", { name: "Later" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await user.click(screen.getByRole("button", { name: /Update to v0.4.0/ }));
    await act(async () => {
      await user.click(await screen.findByRole("button", { name: "Install & restart" }));
    });
    expect(await screen.findByText("Restarting…")).toBeInTheDocument();
    expect(screen.getByText("The update is installed.")).toBeInTheDocument();
    expect(host.restarts).toBe(1);
  });

  it("writes the release date when the update has one", async () => {
    host.update = { version: "0.4.0", date: "2026-02-01T12:00:00+00:00", notes: null };
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    renderWidget();
    await screen.findByText("v0.3.1");
    await user.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(await screen.findByText(/^You have v0\.3\.1\. Released .*2026.*\.$/)).toBeInTheDocument();
  });
});
