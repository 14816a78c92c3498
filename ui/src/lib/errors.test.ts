import { describe, expect, it } from "vitest";
import { AppError, errorMessage, toAppError } from "./errors";

describe("toAppError", () => {
  const same = new AppError("validation", "Name is required");
  const cases: { name: string; value: unknown; code: string; message: string }[] = [
    { name: "AppError unchanged", value: same, code: "validation", message: "Name is required" },
    {
      name: "envelope",
      value: { code: "invalid_password", message: "Incorrect master password." },
      code: "invalid_password",
      message: "Incorrect master password.",
    },
    {
      name: "aws envelope keeps only code and message",
      value: { code: "aws", message: "AWS error (Throttling): Rate exceeded", aws_code: "Throttling" },
      code: "aws",
      message: "AWS error (Throttling): Rate exceeded",
    },
    { name: "framework text", value: "unknown command nope", code: "internal", message: "unknown command nope" },
    { name: "thrown error", value: new TypeError("x is undefined"), code: "internal", message: "x is undefined" },
    { name: "code without message", value: { code: "aws" }, code: "internal", message: "Unexpected error" },
    { name: "error without message", value: new Error(""), code: "internal", message: "Unexpected error" },
    { name: "null", value: null, code: "internal", message: "Unexpected error" },
    { name: "number", value: 42, code: "internal", message: "Unexpected error" },
  ];
  it.each(cases)("$name", ({ value, code, message }) => {
    const err = toAppError(value);
    expect(err).toBeInstanceOf(AppError);
    expect(err.code).toBe(code);
    expect(err.message).toBe(message);
    expect(errorMessage(value)).toBe(message);
  });

  it("returns the same AppError object", () => {
    expect(toAppError(same)).toBe(same);
  });

  it("prints as the name, a colon and the message", () => {
    expect(String(toAppError("boom"))).toBe("AppError: boom");
  });
});
