// A stand-in for the desktop host: commands are answered by per-name handlers,
// every call is recorded, and events can be pushed like the program does. Answers
// and event payloads must be of the types the program's contract names, so a
// fixture cannot drift from what the program sends.
import type { CommandAnswers, CommandArgs, CommandName, EventName, EventPayloads } from "@/platform/contract.generated";
import { setHost, type DownloadEvent, type Host, type UpdateInfo } from "@/platform/host";

type Answer<C extends CommandName> = CommandAnswers[C] | Promise<CommandAnswers[C]>;
type Handler<C extends CommandName> = (args: CommandArgs[C]) => Answer<C>;
type AnyHandler = (args: Record<string, unknown>) => unknown;

export class FakeHost implements Host {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  handlers = new Map<string, AnyHandler>();
  listeners = new Map<string, Set<(payload: unknown) => void>>();
  version: string | Error = "0.3.1";
  update: UpdateInfo | null | Error = null;
  installEvents: DownloadEvent[] = [];
  installError: unknown = null;
  restarts = 0;
  checks = 0;

  /** Answers `cmd` with the handler's value; a handler that throws rejects with what it threw. */
  on<C extends CommandName>(cmd: C, handler: Handler<C>): this;
  on<C extends CommandName>(cmd: C, value: CommandAnswers[C]): this;
  on<C extends CommandName>(cmd: C, handler: Handler<C> | CommandAnswers[C]): this {
    this.handlers.set(cmd, typeof handler === "function" ? (handler as AnyHandler) : () => handler);
    return this;
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) throw `Unknown command: ${cmd}`;
    return handler(args);
  }

  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  async listen(event: string, handler: (payload: unknown) => void) {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  emit<E extends EventName>(event: E, ...payload: EventPayloads[E] extends null ? [] : [EventPayloads[E]]) {
    for (const h of this.listeners.get(event) ?? []) h(payload[0] ?? null);
  }

  async appVersion() {
    if (this.version instanceof Error) throw this.version;
    return this.version;
  }

  async checkUpdate() {
    this.checks += 1;
    if (this.update instanceof Error) throw this.update;
    return this.update;
  }

  async downloadAndInstall(onEvent: (e: DownloadEvent) => void) {
    for (const e of this.installEvents) onEvent(e);
    if (this.installError) throw this.installError;
  }

  async restart() {
    this.restarts += 1;
  }
}

export function installFakeHost(): FakeHost {
  const host = new FakeHost();
  setHost(host);
  return host;
}
