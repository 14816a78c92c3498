// One command as a screen runs it: busy while it runs, the program's message as a toast when it
// fails, and on success the named queries marked stale, an optional toast and the screen's next
// step (close the dialog, keep the result).
import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { toast, type ExternalToast } from "sonner";
import { errorMessage } from "./errors";
import { invalidate } from "./query";

/** A toast with a description, shown as a warning when the command ran but fell short of its aim. */
export type ToastText = { title: string; description?: string; warning?: boolean };

/** A success toast: its text, or a ToastText; null or undefined shows none. */
export type SuccessToast = string | ToastText | null | undefined;

export type CommandOptions<A extends unknown[], R> = {
  /** Queries marked stale after success, by key prefix; "all" marks every query. */
  invalidates?: QueryKey[] | "all";
  /** The toast shown after success, fixed or made from the result. */
  success?: SuccessToast | ((result: R, ...args: A) => SuccessToast);
  /** The screen's step after success (after invalidation and the toast). */
  onSuccess?: (result: R, ...args: A) => void;
  /** Shows a failure the screen's own way instead of the error toast. */
  onError?: (error: unknown, ...args: A) => void;
  /** Options of the error toast (its duration, say). */
  errorToast?: ExternalToast;
};

export type Command<A extends unknown[], R> = {
  /** Runs the command; resolves with its result, or undefined once a failure has been shown. */
  run: (...args: A) => Promise<R | undefined>;
  /** Runs the command; a failure is shown and then rejects (for dialogs that stay open on failure). */
  runOrThrow: (...args: A) => Promise<R>;
  busy: boolean;
};

function showSuccess(shown: SuccessToast) {
  if (shown == null) return;
  if (typeof shown === "string") toast.success(shown);
  else if (shown.warning) toast.warning(shown.title, { description: shown.description });
  else toast.success(shown.title, { description: shown.description });
}

export function useCommand<A extends unknown[], R>(
  command: (...args: A) => Promise<R>,
  options: CommandOptions<A, R> = {},
): Command<A, R> {
  const client = useQueryClient();
  const mutation = useMutation<R, unknown, A>({
    mutationFn: (args) => command(...args),
    onSuccess: (result, args) => {
      const { invalidates, success } = options;
      if (invalidates === "all") void invalidate(client);
      else if (invalidates?.length) void invalidate(client, ...invalidates);
      showSuccess(typeof success === "function" ? success(result, ...args) : success);
      options.onSuccess?.(result, ...args);
    },
    onError: (error, args) => {
      if (options.onError) options.onError(error, ...args);
      else toast.error(errorMessage(error), options.errorToast);
    },
  });
  const { mutateAsync } = mutation;
  return {
    run: (...args) => mutateAsync(args).catch(() => undefined),
    runOrThrow: (...args) => mutateAsync(args),
    busy: mutation.isPending,
  };
}
