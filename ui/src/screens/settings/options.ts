// The choices the settings screen offers, in order, with their labels.
import type { SelectOption } from "@/components/ui/controls";

const numeric = (values: number[], label: (n: number) => string): SelectOption[] =>
  values.map((n) => ({ value: String(n), label: label(n) }));

export function autoLockLabel(n: number): string {
  if (n === 0) return "Never";
  if (n < 60) return `${n} minute${n === 1 ? "" : "s"}`;
  return `${n / 60} hour${n > 60 ? "s" : ""}`;
}

export const AUTO_LOCK_OPTIONS = numeric([1, 5, 15, 30, 60, 240, 0], autoLockLabel);
export const CLIPBOARD_OPTIONS = numeric([15, 30, 60, 120, 0], (n) => (n === 0 ? "Never" : `${n} seconds`));
export const ROTATION_OPTIONS = numeric([30, 60, 90, 180, 365, 0], (n) => (n === 0 ? "None" : `${n} days`));
export const RECONCILE_OPTIONS = numeric([1, 4, 12, 24, 0], (n) =>
  n === 0 ? "Off" : `Every ${n} hour${n === 1 ? "" : "s"}`,
);
export const THEME_OPTIONS: SelectOption[] = [
  { value: "dark", label: "Dark" },
  { value: "light", label: "Light" },
  { value: "system", label: "System" },
];
