// Which key of the page has an action running, and which action.
import { useBusyIds } from "@/lib/useBusyIds";

export type KeyAction = "test" | "activate" | "deactivate" | "delete";

export const useKeyBusy = () => useBusyIds<KeyAction>("An action on this key is still running.");
