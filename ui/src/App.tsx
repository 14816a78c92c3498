import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { MemoryRouter } from "react-router";
import { Toaster } from "sonner";
import { TooltipProvider } from "@/components/ui/controls";
import { queryClient as defaultClient } from "@/lib/query";
import { Root } from "@/shell/Root";

export const TOAST_DURATION_MS = 4500;

export function App({ client = defaultClient, initialPath = "/" }: { client?: QueryClient; initialPath?: string }) {
  return (
    <QueryClientProvider client={client}>
      <TooltipProvider delayDuration={300}>
        <MemoryRouter initialEntries={[initialPath]}>
          <Root />
        </MemoryRouter>
        {/* Expanded: toasts stand one above another, each readable for its whole time, rather than
            stacked behind the newest with their text hidden. */}
        <Toaster position="bottom-right" theme="system" richColors closeButton expand duration={TOAST_DURATION_MS} />
      </TooltipProvider>
    </QueryClientProvider>
  );
}
