// Renders one screen piece inside what the app root gives it (query cache, tooltips, a router
// and the toast area), without the shell.
import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { MemoryRouter } from "react-router";
import { Toaster } from "sonner";
import { TooltipProvider } from "@/components/ui/controls";
import { createQueryClient } from "@/lib/query";

/** Where the router starts: a path, or a path with the navigation state a link handed over. */
export type Entry = string | { pathname: string; state?: unknown };

export function renderScreen(ui: ReactElement, { path = "/" }: { path?: Entry } = {}) {
  const client = createQueryClient();
  const result = render(
    <QueryClientProvider client={client}>
      <TooltipProvider delayDuration={0}>
        <MemoryRouter initialEntries={[path]}>{ui}</MemoryRouter>
        <Toaster />
      </TooltipProvider>
    </QueryClientProvider>,
  );
  return { ...result, client };
}
