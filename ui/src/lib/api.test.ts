// The command groups against the contract generated from the program's table: every command is
// reached by exactly one operation, and each operation sends its arguments under the contract's
// keys, position by position in the contract's order, unchanged.
import { beforeEach, describe, expect, it } from "vitest";
import { commands, type ArgKind, type CommandName } from "@/platform/contract.generated";
import { installFakeHost, type FakeHost } from "@/test/fakeHost";
import * as api from "./api";
import { AppError } from "./errors";

type Operation = (...params: unknown[]) => Promise<unknown>;

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
});

const operations: [string, Operation][] = Object.entries(api).flatMap(([group, ops]) =>
  Object.entries(ops as Record<string, Operation>).map(([name, op]): [string, Operation] => [`${group}.${name}`, op]),
);

function sample(key: string, kind: ArgKind): unknown {
  if (kind === "boolean") return true;
  if (kind.endsWith("record")) return { sampleOf: key };
  return `${key}-value`;
}

/** Calls the operation with `params` and returns the one call it made. */
async function callOf(op: Operation, params: unknown[]) {
  host.calls = [];
  host.handlers.clear();
  // Only the arguments are checked here: any answer will do.
  for (const name of Object.keys(commands)) host.on(name as CommandName, { answer: name } as never);
  await op(...params);
  expect(host.calls).toHaveLength(1);
  return host.calls[0];
}

describe("command groups against the program's contract", () => {
  it.each(operations)("%s sends a command with the contract's arguments", async (_name, op) => {
    const { cmd } = await callOf(op, Array(op.length).fill(undefined));
    expect(Object.keys(commands)).toContain(cmd);
    const args = Object.entries(commands[cmd as CommandName].args);
    expect(op.length).toBe(args.length);

    const values = args.map(([key, kind]) => sample(key, kind));
    const sent = await callOf(op, values);
    expect(sent.cmd).toBe(cmd);
    expect(sent.args).toStrictEqual(Object.fromEntries(args.map(([key], i) => [key, values[i]])));
  });

  it("reach every command exactly once", async () => {
    const sent: string[] = [];
    for (const [, op] of operations) sent.push((await callOf(op, Array(op.length).fill(undefined))).cmd);
    expect([...sent].sort()).toEqual(Object.keys(commands).sort());
  });

  it("send absent optional arguments as null", async () => {
    const sent = await callOf(api.accountsApi.connect as Operation, ["a1"]);
    expect(sent.args).toStrictEqual({ id: "a1", options: null });
  });

  it("reject with an AppError built from the envelope or the framework's text", async () => {
    host.on("vault_unlock", () => {
      throw { code: "invalid_password", message: "Incorrect master password." };
    });
    await expect(api.vaultApi.unlock("x")).rejects.toMatchObject({
      name: "AppError",
      code: "invalid_password",
      message: "Incorrect master password.",
    });
    const err = await api.dashboardApi.get().catch((e) => e);
    expect(err).toBeInstanceOf(AppError);
    expect(err).toMatchObject({ code: "internal", message: "Unknown command: dashboard_get" });
  });
});
