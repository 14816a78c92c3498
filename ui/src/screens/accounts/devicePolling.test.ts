import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SsoPollResult } from "@/lib/types";
import { startDevicePolling } from "./devicePolling";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A poll whose answers are scripted; records the fake clock at each call. */
function scripted(answers: (SsoPollResult | Error)[]) {
  const times: number[] = [];
  const poll = vi.fn(async () => {
    times.push(Date.now());
    const next = answers.shift() ?? "pending";
    if (next instanceof Error) throw next;
    return next;
  });
  return { poll, times };
}

const gaps = (times: number[], start: number) => times.map((t, i) => t - (i === 0 ? start : times[i - 1]));

describe("device sign-in polling", () => {
  it.each([
    {
      name: "at least 2 s apart, whatever the flow asks",
      intervalSecs: 1,
      answers: [] as SsoPollResult[],
      expected: [2000, 2000, 2000],
    },
    { name: "at the flow's own interval above 2 s", intervalSecs: 3, answers: [], expected: [3000, 3000, 3000] },
    {
      name: "5 s longer after each slow_down, for good",
      intervalSecs: 5,
      answers: ["slow_down", "slow_down", "pending"] as SsoPollResult[],
      expected: [5000, 10000, 15000, 15000],
    },
    {
      name: "slow_down on an interval of 0 adds to the 2 s floor",
      intervalSecs: 0,
      answers: ["slow_down"] as SsoPollResult[],
      expected: [2000, 7000, 7000],
    },
  ])("polls $name", async ({ intervalSecs, answers, expected }) => {
    const { poll, times } = scripted([...answers]);
    const start = Date.now();
    const stop = startDevicePolling(intervalSecs, { poll, onFinal: vi.fn(), onError: vi.fn() });
    await vi.advanceTimersByTimeAsync(expected.reduce((a, b) => a + b, 0));
    stop();
    expect(gaps(times, start)).toEqual(expected);
  });

  it("never sends a poll while the previous one is unanswered", async () => {
    let answer: (value: SsoPollResult) => void = () => {};
    const poll = vi.fn(() => new Promise<SsoPollResult>((resolve) => (answer = resolve)));
    const stop = startDevicePolling(2, { poll, onFinal: vi.fn(), onError: vi.fn() });
    await vi.advanceTimersByTimeAsync(2000);
    expect(poll).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(poll).toHaveBeenCalledTimes(1);
    answer("pending");
    await vi.advanceTimersByTimeAsync(1999);
    expect(poll).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(poll).toHaveBeenCalledTimes(2);
    stop();
  });

  it.each(["authorized", "expired"] as const)("ends on %s and reports it once", async (final) => {
    const { poll } = scripted(["pending", final]);
    const onFinal = vi.fn();
    startDevicePolling(2, { poll, onFinal, onError: vi.fn() });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll).toHaveBeenCalledTimes(2);
    expect(onFinal).toHaveBeenCalledExactlyOnceWith(final);
  });

  it("ends on a failed poll and reports the failure", async () => {
    const failure = new Error("network down");
    const { poll } = scripted(["pending", failure]);
    const onError = vi.fn();
    startDevicePolling(2, { poll, onFinal: vi.fn(), onError });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll).toHaveBeenCalledTimes(2);
    expect(onError).toHaveBeenCalledExactlyOnceWith(failure);
  });

  it("stops on request: nothing more is sent, and an answer in flight is not reported", async () => {
    let answer: (value: SsoPollResult) => void = () => {};
    const poll = vi.fn(() => new Promise<SsoPollResult>((resolve) => (answer = resolve)));
    const onFinal = vi.fn();
    const stop = startDevicePolling(2, { poll, onFinal, onError: vi.fn() });
    await vi.advanceTimersByTimeAsync(2000);
    stop();
    answer("authorized");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(poll).toHaveBeenCalledTimes(1);
    expect(onFinal).not.toHaveBeenCalled();

    const idle = scripted([]);
    startDevicePolling(2, { poll: idle.poll, onFinal, onError: vi.fn() })();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(idle.poll).not.toHaveBeenCalled();
  });
});
