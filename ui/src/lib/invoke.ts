import { getHost } from "@/platform/host";
import { toAppError } from "./errors";

/** Calls one program command; failures are thrown as AppError, never resolved. */
export async function invokeCommand<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await getHost().invoke(command, args)) as T;
  } catch (err) {
    throw toAppError(err);
  }
}

/** Subscribes to one program event; resolves with the unsubscribe operation. */
export function subscribeEvent<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  return getHost().listen(event, (payload) => handler(payload as T));
}
