// Which key of the page has an action running. Each key keeps its own entry, so an action
// on one key neither clears nor borrows the busy state of another, and a key whose action
// is still running cannot start a second one.
import { useCallback, useRef, useState } from "react";

export type KeyAction = "test" | "activate" | "deactivate" | "delete";

export function useKeyBusy() {
  const [busy, setBusy] = useState<ReadonlyMap<string, KeyAction>>(new Map());
  // The state above redraws the buttons; this copy answers at once, before React redraws,
  // so two clicks in one frame cannot both start.
  const running = useRef(new Set<string>());

  const run = useCallback(async <T,>(keyId: string, action: KeyAction, work: () => Promise<T>): Promise<T> => {
    if (running.current.has(keyId)) throw new Error("An action on this key is still running.");
    running.current.add(keyId);
    setBusy((m) => new Map(m).set(keyId, action));
    try {
      return await work();
    } finally {
      running.current.delete(keyId);
      setBusy((m) => {
        const next = new Map(m);
        next.delete(keyId);
        return next;
      });
    }
  }, []);

  return { busyAction: (keyId: string) => busy.get(keyId), run };
}
