import { getHost } from "@/platform/host";
import type { CommandAnswers, CommandArgs, CommandName, EventName, EventPayloads } from "@/platform/contract.generated";
import { toAppError } from "./errors";

/** The argument object of a command; commands without arguments may leave it out. */
export type ArgsOf<C extends CommandName> =
  CommandArgs[C] extends Record<string, never> ? [args?: CommandArgs[C]] : [args: CommandArgs[C]];

/**
 * Calls one program command with the argument object its contract names and resolves with the
 * answer the contract names for it; failures are thrown as AppError, never resolved.
 */
export async function invokeCommand<C extends CommandName>(command: C, ...args: ArgsOf<C>): Promise<CommandAnswers[C]> {
  try {
    return (await getHost().invoke(command, args[0] ?? {})) as CommandAnswers[C];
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
