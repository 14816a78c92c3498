import { Activity, Boxes, Cloud, Database, KeyRound, LayoutDashboard, Settings, type LucideIcon } from "lucide-react";

export type NavEntry = { path: string; label: string; icon: LucideIcon };

/** The sidebar's entries, top to bottom; an entry's position is its shortcut digit. */
export const NAV_ENTRIES: NavEntry[] = [
  { path: "/", label: "Dashboard", icon: LayoutDashboard },
  { path: "/workspaces", label: "Workspaces", icon: Boxes },
  { path: "/accounts", label: "AWS Accounts", icon: Cloud },
  { path: "/buckets", label: "S3 Buckets", icon: Database },
  { path: "/credentials", label: "Credentials", icon: KeyRound },
  { path: "/activity", label: "Activity", icon: Activity },
  { path: "/settings", label: "Settings", icon: Settings },
];

// Shortcuts accept Command or Control everywhere; the hints name the key this
// platform's users press.
const isMac = typeof navigator !== "undefined" && /Mac/i.test(navigator.platform || navigator.userAgent);

export const shortcutHint = (digit: number): string => (isMac ? `⌘${digit}` : `Ctrl+${digit}`);
export const LOCK_SHORTCUT_HINT = isMac ? "⇧⌘L" : "Ctrl+Shift+L";

export type ShortcutAction = { kind: "navigate"; path: string } | { kind: "lock" } | null;

/** What a key press in the shell does: Cmd/Ctrl+1..7 navigates, Cmd/Ctrl+Shift+L locks. */
export function shortcutFor(e: Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "shiftKey">): ShortcutAction {
  if (!e.metaKey && !e.ctrlKey) return null;
  if (e.shiftKey && e.key.toLowerCase() === "l") return { kind: "lock" };
  if (/^[1-7]$/.test(e.key)) return { kind: "navigate", path: NAV_ENTRIES[Number(e.key) - 1].path };
  return null;
}

/** Whether a navigation entry is current: "/" only on exactly "/", others also on their sub-paths. */
export function isCurrent(entryPath: string, location: string): boolean {
  if (entryPath === "/") return location === "/";
  return location === entryPath || location.startsWith(`${entryPath}/`);
}
