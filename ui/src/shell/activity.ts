// Activity pings keep the program's auto-lock from firing while the user works.
export const PING_INTERVAL_MS = 15_000;
export const ACTIVITY_EVENTS = ["mousemove", "keydown", "mousedown", "wheel", "touchstart"] as const;

/** Returns the input handler: the first input pings at once, later ones only after 15 s have passed. */
export function createActivityPinger(touch: () => Promise<unknown>, now: () => number = Date.now): () => void {
  let last = -Infinity;
  return () => {
    const t = now();
    if (t - last <= PING_INTERVAL_MS) return;
    last = t;
    touch().catch(() => {});
  };
}

/** Listens to user input on the window until the returned stop is called. */
export function listenForActivity(target: Window, onInput: () => void): () => void {
  for (const name of ACTIVITY_EVENTS) target.addEventListener(name, onInput, { passive: true });
  return () => {
    for (const name of ACTIVITY_EVENTS) target.removeEventListener(name, onInput);
  };
}
