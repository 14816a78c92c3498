// A secret (or a text that holds one, such as an export preview) shown on demand. The text lives
// only in this component's state: it is dropped when hidden, 60 s after it was shown, and when
// the component goes away. The command is called directly rather than through a mutation,
// because a mutation keeps its result in the query client's mutation cache after the screen
// has hidden it (and past a vault lock, which drops only the queries).
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "@/lib/errors";

export const REVEAL_MS = 60_000;

export type RevealedSecret = {
  /** The revealed text, or null while hidden. */
  text: string | null;
  busy: boolean;
  /** Loads the text and shows it; a failure is shown as an error toast. */
  reveal: (load: () => Promise<string>) => Promise<void>;
  hide: () => void;
};

export function useRevealedSecret(): RevealedSecret {
  const [text, setText] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Each reveal or hide starts a new generation; an answer of an older one is dropped, so a
  // reveal answered after "Hide" (or after the screen went away) never shows.
  const generation = useRef(0);

  useEffect(() => {
    if (text === null) return;
    const timer = setTimeout(() => setText(null), REVEAL_MS);
    return () => clearTimeout(timer);
  }, [text]);

  useEffect(() => {
    const counter = generation;
    return () => {
      counter.current += 1;
    };
  }, []);

  const reveal = useCallback(async (load: () => Promise<string>) => {
    const mine = ++generation.current;
    setBusy(true);
    try {
      const value = await load();
      if (generation.current === mine) setText(value);
    } catch (err) {
      if (generation.current === mine) toast.error(errorMessage(err));
    } finally {
      if (generation.current === mine) setBusy(false);
    }
  }, []);

  const hide = useCallback(() => {
    generation.current += 1;
    setText(null);
    setBusy(false);
  }, []);

  return { text, busy, reveal, hide };
}
