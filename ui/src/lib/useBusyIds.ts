// Which items of a screen have an action running, by id. Each id keeps its own entry, so an
// action on one item neither clears nor borrows the busy state of another, and an item whose
// action is still running cannot start a second one.
import { useCallback, useRef, useState } from "react";

export function useBusyIds<A = true>(stillRunning = "An action on this item is still running.") {
  const [busy, setBusy] = useState<ReadonlyMap<string, A>>(new Map());
  // The state above redraws the buttons; this copy answers at once, before React redraws,
  // so two clicks in one frame cannot both start.
  const running = useRef(new Set<string>());

  const run = useCallback(
    async <T>(id: string, action: A, work: () => Promise<T>): Promise<T> => {
      if (running.current.has(id)) throw new Error(stillRunning);
      running.current.add(id);
      setBusy((m) => new Map(m).set(id, action));
      try {
        return await work();
      } finally {
        running.current.delete(id);
        setBusy((m) => {
          const next = new Map(m);
          next.delete(id);
          return next;
        });
      }
    },
    [stillRunning],
  );

  return { busyAction: (id: string) => busy.get(id), isBusy: (id: string) => busy.has(id), run };
}
