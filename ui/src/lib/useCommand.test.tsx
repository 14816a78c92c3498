import { QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { toast } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppError } from "./errors";
import { createQueryClient } from "./query";
import { useCommand, type CommandOptions } from "./useCommand";

vi.mock("sonner", () => ({ toast: { success: vi.fn(), warning: vi.fn(), error: vi.fn() } }));

const client = createQueryClient();
const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={client}>{children}</QueryClientProvider>
);

/** A command whose answer the test gives by hand. */
function pendingCommand<R>() {
  let settle: { resolve: (value: R) => void; reject: (err: unknown) => void } | undefined;
  const command = vi.fn(
    (_id: string) =>
      new Promise<R>((resolve, reject) => {
        settle = { resolve, reject };
      }),
  );
  return { command, settle: () => settle! };
}

function setup<R>(options: CommandOptions<[string], R>) {
  const { command, settle } = pendingCommand<R>();
  const { result } = renderHook(() => useCommand(command, options), { wrapper });
  /** Starts the command and waits until it runs. */
  const start = async (how: "run" | "runOrThrow") => {
    let outcome: Promise<unknown> = Promise.resolve();
    act(() => {
      outcome = result.current[how]("w1");
    });
    // Marked handled now: the test looks at a rejection only after it has happened.
    outcome.catch(() => {});
    await waitFor(() => expect(command).toHaveBeenCalledWith("w1"));
    return { outcome };
  };
  return { settle, result, start };
}

beforeEach(() => {
  vi.mocked(toast.success).mockClear();
  vi.mocked(toast.warning).mockClear();
  vi.mocked(toast.error).mockClear();
  client.clear();
  for (const key of [["workspaces"], ["accounts"]]) client.setQueryData(key, []);
});

const invalidated = (key: string) => client.getQueryState([key])?.isInvalidated;

describe("useCommand", () => {
  it("is busy while the command runs, then marks the named queries stale, toasts and hands on the result", async () => {
    const onSuccess = vi.fn();
    const { settle, result, start } = setup<{ name: string }>({
      invalidates: [["workspaces"]],
      success: (made, id) => ({ title: `Created ${made.name}`, description: id }),
      onSuccess,
    });
    const { outcome } = await start("run");
    await waitFor(() => expect(result.current.busy).toBe(true));

    await act(async () => settle().resolve({ name: "Acme" }));
    await expect(outcome).resolves.toEqual({ name: "Acme" });
    await waitFor(() => expect(result.current.busy).toBe(false));
    expect(invalidated("workspaces")).toBe(true);
    expect(invalidated("accounts")).toBe(false);
    expect(toast.success).toHaveBeenCalledWith("Created Acme", { description: "w1" });
    expect(onSuccess).toHaveBeenCalledWith({ name: "Acme" }, "w1");
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("shows a result that fell short of what was asked as a warning, not a success", async () => {
    const { settle, start } = setup<string>({ success: (state) => ({ title: state, warning: true }) });
    await start("run");
    await act(async () => settle().resolve("Failed"));
    await waitFor(() => expect(toast.warning).toHaveBeenCalledWith("Failed", { description: undefined }));
    expect(toast.success).not.toHaveBeenCalled();
  });

  it("shows the program's message on failure and changes nothing else", async () => {
    const onSuccess = vi.fn();
    const { settle, result, start } = setup<string>({
      invalidates: "all",
      success: "Done",
      onSuccess,
      errorToast: { duration: 9000 },
    });
    const { outcome } = await start("run");
    await act(async () => settle().reject(new AppError("validation", "Name is required.")));
    await expect(outcome).resolves.toBeUndefined();
    await waitFor(() => expect(result.current.busy).toBe(false));
    expect(toast.error).toHaveBeenCalledWith("Name is required.", { duration: 9000 });
    expect(toast.success).not.toHaveBeenCalled();
    expect(onSuccess).not.toHaveBeenCalled();
    expect(invalidated("workspaces")).toBe(false);
  });

  it("rejects from runOrThrow, and lets the screen show a failure its own way", async () => {
    const onError = vi.fn();
    const { settle, start } = setup<string>({ onError });
    const { outcome } = await start("runOrThrow");
    const failure = new AppError("invalid_password", "Incorrect master password.");
    await act(async () => settle().reject(failure));
    await expect(outcome).rejects.toBe(failure);
    expect(onError).toHaveBeenCalledWith(failure, "w1");
    expect(toast.error).not.toHaveBeenCalled();
  });
});
