import { Lock, ShieldCheck } from "lucide-react";
import { NavLink, useLocation } from "react-router";
import { Tooltip } from "@/components/ui/controls";
import { cn } from "@/lib/cn";
import { isCurrent, LOCK_SHORTCUT_HINT, NAV_ENTRIES, shortcutHint } from "./nav";
import { UpdateWidget } from "./UpdateWidget";

export function Sidebar({ onLock }: { onLock: () => void }) {
  const location = useLocation();
  return (
    <aside className="flex w-60 shrink-0 flex-col border-r bg-sidebar">
      <div className="titlebar-drag flex h-14 items-end gap-2 px-4 pb-2 pt-6 box-content">
        <ShieldCheck className="size-6 text-primary" aria-hidden />
        <div className="flex flex-col leading-tight">
          <span className="font-semibold">Orvane</span>
          <span className="text-[10px] uppercase tracking-wider text-muted-foreground">Local encrypted vault</span>
        </div>
      </div>
      <nav className="flex flex-1 flex-col gap-0.5 overflow-y-auto px-2 py-3">
        {NAV_ENTRIES.map((entry, i) => {
          const current = isCurrent(entry.path, location.pathname);
          const Icon = entry.icon;
          return (
            <NavLink
              key={entry.path}
              to={entry.path}
              aria-current={current ? "page" : undefined}
              className={cn(
                "group flex items-center gap-3 rounded-md px-3 py-2 text-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground",
                current && "bg-accent font-medium text-foreground",
              )}
            >
              <Icon className="size-4" aria-hidden />
              <span className="flex-1">{entry.label}</span>
              <span className="hidden text-xs text-muted-foreground group-hover:inline">{shortcutHint(i + 1)}</span>
            </NavLink>
          );
        })}
      </nav>
      <div className="flex flex-col gap-3 border-t p-3">
        <UpdateWidget />
        <Tooltip side="right" content="Discards decrypted secrets from memory.">
          <button
            type="button"
            onClick={onLock}
            className="flex items-center gap-3 rounded-md px-3 py-2 text-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground"
          >
            <Lock className="size-4" aria-hidden />
            <span className="flex-1 text-left">Lock vault</span>
            <span className="text-xs">{LOCK_SHORTCUT_HINT}</span>
          </button>
        </Tooltip>
      </div>
    </aside>
  );
}
