import { getHost } from "@/platform/host";
import type { CommandArgs, CommandName, EventName, EventPayloads } from "@/platform/contract.generated";
import { toAppError } from "./errors";

/** The argument object of a command; commands without arguments may leave it out. */
export type ArgsOf<C extends CommandName> =
  CommandArgs[C] extends Record<string, never> ? [args?: CommandArgs[C]] : [args: CommandArgs[C]];

/**
 * Calls one program command with the argument object its contract names; failures are thrown
 * as AppError, never resolved. The result type comes from the caller (the program's table
 * says nothing about results).
 */
export async function invokeCommand<C extends CommandName, T>(command: C, ...args: ArgsOf<C>): Promise<T> {
  try {
    return (await getHost().invoke(command, args[0] ?? {})) as T;
  } catch (err) {
    throw toAppError(err);
  }
}

/** Subscribes to one program event with the payload its contract names; resolves with the unsubscribe operation. */
export function subscribeEvent<E extends EventName>(
  event: E,
  handler: (payload: EventPayloads[E]) => void,
): Promise<() => void> {
  return getHost().listen(event, (payload) => handler(payload as EventPayloads[E]));
}
