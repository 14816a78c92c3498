import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { useLocation, useNavigate } from "react-router";
import { vaultApi } from "@/lib/api";
import { createActivityPinger, listenForActivity } from "./activity";
import { shortcutFor } from "./nav";
import { Sidebar } from "./Sidebar";

export function AppShell({ onLock, children }: { onLock: () => void; children: ReactNode }) {
  const navigate = useNavigate();
  const { key: page } = useLocation();
  const area = useRef<HTMLElement>(null);

  // The page area is one scrolling box for every route: each new page starts at its top rather
  // than at the offset the page before was left at (which hid a page's title and buttons). The
  // router is in memory, with no back and forward that could restore an offset.
  useLayoutEffect(() => {
    if (area.current) area.current.scrollTop = 0;
  }, [page]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = shortcutFor(e);
      if (!action) return;
      e.preventDefault();
      if (action.kind === "lock") onLock();
      else navigate(action.path);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [navigate, onLock]);

  // The shell is shown only while unlocked, so its lifetime bounds the pings.
  useEffect(() => listenForActivity(window, createActivityPinger(vaultApi.touch)), []);

  return (
    <div className="flex h-full">
      <Sidebar onLock={onLock} />
      <div className="flex min-w-0 flex-1 flex-col">
        <div className="titlebar-drag h-7 shrink-0" />
        <main ref={area} className="flex-1 animate-fade-in overflow-y-auto px-8 pb-10">
          {children}
        </main>
      </div>
    </div>
  );
}
