// The client store of the appearance.
import { create } from "zustand";
import type { Theme } from "@/lib/types";

/** Puts the theme on the document; "system" follows the OS preference as it is right now. */
export function applyTheme(theme: Theme): void {
  const prefersDark =
    typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  const dark = theme === "dark" || (theme === "system" && prefersDark);
  const root = document.documentElement;
  root.classList.toggle("dark", dark);
  root.style.colorScheme = dark ? "dark" : "light";
}

/** The program stores the theme as a word it checks on saving; any other word shows dark. */
export function themeOf(word: string): Theme {
  return word === "light" || word === "system" ? word : "dark";
}

type UiStore = { theme: Theme; setTheme: (theme: Theme) => void };

export const useUiStore = create<UiStore>((set) => ({
  theme: "dark",
  setTheme: (theme) => {
    applyTheme(theme);
    set({ theme });
  },
}));
