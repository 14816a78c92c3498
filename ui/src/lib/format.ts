// Formatters for dates, durations, counts and secrets, in the user's locale.

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

function parse(ts: string | null | undefined): Date | null {
  if (ts === null || ts === undefined || ts === "") return null;
  const d = new Date(ts);
  return Number.isNaN(d.getTime()) ? null : d;
}

/** "—" when absent, the text itself when it is no date, else the local date (and time). */
export function formatDateTime(ts: string | null | undefined, withTime = true): string {
  if (ts === null || ts === undefined || ts === "") return "—";
  const d = parse(ts);
  if (!d) return ts;
  return d.toLocaleString(undefined, {
    year: "numeric",
    month: "short",
    day: "numeric",
    ...(withTime ? { hour: "2-digit", minute: "2-digit" } : {}),
  });
}

/** The local date, or empty when absent or invalid. */
export function formatDate(ts: string | null | undefined): string {
  const d = parse(ts);
  return d ? d.toLocaleDateString() : "";
}

const UNITS: [number, string][] = [
  [365 * DAY, "year"],
  [30 * DAY, "month"],
  [7 * DAY, "week"],
  [DAY, "day"],
  [HOUR, "hour"],
  [MINUTE, "minute"],
];

export function relativeTime(ts: string | null | undefined, now = Date.now()): string {
  if (ts === null || ts === undefined || ts === "") return "never";
  const d = parse(ts);
  if (!d) return ts;
  const delta = d.getTime() - now;
  const distance = Math.abs(delta);
  if (distance < MINUTE) return "just now";
  const [size, unit] = UNITS.find(([ms]) => distance >= ms)!;
  const count = Math.floor(distance / size);
  const text = `${count} ${unit}${count === 1 ? "" : "s"}`;
  return delta < 0 ? `${text} ago` : `in ${text}`;
}

/** Bullets for short secrets; longer ones keep their first and last four characters. */
export function maskSecret(text: string): string {
  const chars = [...text];
  if (chars.length <= 8) return "•".repeat(chars.length);
  return chars.slice(0, 4).join("") + "•".repeat(chars.length - 8) + chars.slice(-4).join("");
}

/**
 * A secret masked and shortened for a list: its first and last four characters around an
 * ellipsis; up to 8 characters, as {@link maskSecret} shows them.
 */
export function maskShort(text: string): string {
  const chars = [...text];
  if (chars.length <= 8) return maskSecret(text);
  return chars.slice(0, 4).join("") + "…" + chars.slice(-4).join("");
}

/** Days from now until the time, rounded up; none when absent or invalid. */
export function daysUntil(ts: string | null | undefined, now = Date.now()): number | undefined {
  const d = parse(ts);
  if (!d) return undefined;
  return Math.ceil((d.getTime() - now) / DAY) + 0;
}

export function plural(count: number, word: string, pluralWord = `${word}s`): string {
  return `${count} ${count === 1 ? word : pluralWord}`;
}

/** Byte counts for download progress (1024 per unit). */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}
