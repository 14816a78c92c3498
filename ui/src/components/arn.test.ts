import { describe, expect, it } from "vitest";
import { breakPieces } from "./arn";

describe("breakPieces", () => {
  it.each([
    [
      "arn:aws:iam::123456789012:user/orvane/cvn-atlas-reports-9dfea9",
      ["arn:", "aws:", "iam:", ":", "123456789012:", "user/", "orvane/", "cvn-atlas-reports-9dfea9"],
    ],
    ["arn:aws:iam::aws:policy/ReadOnlyAccess", ["arn:", "aws:", "iam:", ":", "aws:", "policy/", "ReadOnlyAccess"]],
    // A plain name has no place to break; one ending in a separator keeps it on its last piece.
    ["cvn-atlas-reports-9dfea9", ["cvn-atlas-reports-9dfea9"]],
    ["path/", ["path/"]],
    ["", []],
  ])("cuts %j after its separators", (text, pieces) => {
    expect(breakPieces(text)).toEqual(pieces);
    expect(pieces.join("")).toBe(text);
  });
});
