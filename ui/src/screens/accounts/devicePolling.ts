// Polling of an IAM Identity Center device sign-in, shared by the connect wizard
// and the sign-in-again dialog.
import { useEffect, useRef } from "react";
import type { SsoPollResult } from "@/lib/types";

/** No poll comes sooner than this after the previous answer, whatever the flow asks for. */
export const MIN_POLL_INTERVAL_MS = 2000;
/** Added to the interval, for good, on each "slow_down". */
export const SLOW_DOWN_STEP_MS = 5000;

export type PollingHandlers = {
  /** One token request; resolves with the program's answer. */
  poll: () => Promise<SsoPollResult>;
  /** "authorized" or "expired": polling has ended. */
  onFinal: (answer: "authorized" | "expired") => void;
  /** The poll failed: polling has ended. */
  onError: (err: unknown) => void;
};

/**
 * Polls every max(intervalSecs, 2) seconds, the first poll one interval after the start.
 * The next poll is scheduled only once the previous one has answered, so polls never
 * overlap. Returns the stop operation; after it nothing more is sent or reported.
 */
export function startDevicePolling(intervalSecs: number, handlers: PollingHandlers): () => void {
  let interval = Math.max(intervalSecs * 1000, MIN_POLL_INTERVAL_MS);
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const tick = async () => {
    timer = undefined;
    let answer: SsoPollResult;
    try {
      answer = await handlers.poll();
    } catch (err) {
      if (!stopped) handlers.onError(err);
      return;
    }
    if (stopped) return;
    if (answer === "authorized" || answer === "expired") {
      handlers.onFinal(answer);
      return;
    }
    if (answer === "slow_down") interval += SLOW_DOWN_STEP_MS;
    timer = setTimeout(() => void tick(), interval);
  };

  timer = setTimeout(() => void tick(), interval);
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
  };
}

/**
 * Polls the flow while `active` holds; a new flow id, `active` turning false or the
 * component going away stops it. The handlers may change between renders: the latest
 * ones are used.
 */
export function useDevicePolling(
  flow: { flowId: string; intervalSecs: number } | null,
  active: boolean,
  handlers: PollingHandlers,
): void {
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  const flowId = flow?.flowId;
  const intervalSecs = flow?.intervalSecs ?? 0;
  useEffect(() => {
    if (!flowId || !active) return;
    return startDevicePolling(intervalSecs, {
      poll: () => latest.current.poll(),
      onFinal: (answer) => latest.current.onFinal(answer),
      onError: (err) => latest.current.onError(err),
    });
  }, [flowId, intervalSecs, active]);
}
