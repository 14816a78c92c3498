import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";

function Harness({ action, text }: { action: () => Promise<unknown>; text?: string }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <ConfirmDialog
        open={open}
        onOpenChange={setOpen}
        title="Delete it?"
        confirmLabel="Delete"
        variant="destructive"
        confirmText={text}
        onConfirm={action}
      />
    </>
  );
}

describe("ConfirmDialog", () => {
  it("enables confirm only on the exact text, case included", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    render(<Harness action={vi.fn().mockResolvedValue(undefined)} text="Acme Prod" />);
    const confirm = screen.getByRole("button", { name: "Delete" });
    const field = screen.getByLabelText(/to confirm/);
    expect(confirm).toBeDisabled();
    await user.type(field, "acme prod");
    expect(confirm).toBeDisabled();
    await user.clear(field);
    await user.type(field, "Acme Prod");
    expect(confirm).toBeEnabled();
  });

  it("opens with the focus in the field to type, so the first keys land there", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    render(<Harness action={vi.fn().mockResolvedValue(undefined)} text="DELETE" />);
    expect(screen.getByLabelText(/to confirm/)).toHaveFocus();
    await user.keyboard("DELETE");
    expect(screen.getByRole("button", { name: "Delete" })).toBeEnabled();
  });

  it("stays open with the typed text when the action fails; closes and clears on success", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    const action = vi.fn().mockRejectedValueOnce(new Error("no")).mockResolvedValueOnce(undefined);
    render(<Harness action={action} text="RESTORE" />);
    await user.type(screen.getByLabelText(/to confirm/), "RESTORE");
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByLabelText(/to confirm/)).toHaveValue("RESTORE");
    // The failed run settles asynchronously; the button is usable again only after it has.
    await waitFor(() => expect(screen.getByRole("button", { name: "Delete" })).toBeEnabled());
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(action).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument();
    await user.click(screen.getByText("reopen"));
    expect(screen.getByLabelText(/to confirm/)).toHaveValue("");
  });

  it("cannot be cancelled while the action runs", async () => {
    const user = userEvent.setup({ delay: null, pointerEventsCheck: 0 });
    let finish!: () => void;
    render(<Harness action={() => new Promise<void>((r) => (finish = r))} />);
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    await user.keyboard("{Escape}");
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    await act(async () => finish());
    await vi.waitFor(() => expect(screen.queryByRole("alertdialog")).not.toBeInTheDocument());
  });
});
