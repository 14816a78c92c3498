import { describe, expect, it } from "vitest";
import { isIncomplete, isResumable, provisionStateLabel } from "./status";
import type { ProvisionState } from "./types";

describe("provision state predicates", () => {
  const table: [ProvisionState, boolean, boolean][] = [
    ["pending", true, true],
    ["user_created", true, true],
    ["policy_created", true, true],
    ["policy_attached", true, true],
    ["key_created", true, true],
    ["complete", false, false],
    ["secret_lost", false, true],
    ["failed", true, true],
    ["deprovisioned", false, false],
  ];
  it.each(table)("%s resumable=%s incomplete=%s", (state, resumable, incomplete) => {
    expect(isResumable(state)).toBe(resumable);
    expect(isIncomplete(state)).toBe(incomplete);
    expect(provisionStateLabel[state]).toBeTruthy();
  });
});
