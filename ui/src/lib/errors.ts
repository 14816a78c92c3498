// The page's one error type: every failed command reaches the screens as an
// AppError and only its message is ever shown.

export class AppError extends Error {
  readonly code: string;
  constructor(code: string, message: string) {
    super(message);
    this.name = "AppError";
    this.code = code;
  }
}

/** Turns any rejection value into an AppError (envelope, framework text, thrown error). */
export function toAppError(value: unknown): AppError {
  if (value instanceof AppError) return value;
  if (value !== null && typeof value === "object" && "code" in value && "message" in value) {
    const v = value as { code: unknown; message: unknown };
    return new AppError(String(v.code), String(v.message));
  }
  if (typeof value === "string") return new AppError("internal", value);
  if (value !== null && typeof value === "object" && "message" in value) {
    const message = (value as { message: unknown }).message;
    if (typeof message === "string" && message !== "") return new AppError("internal", message);
  }
  return new AppError("internal", "Unexpected error");
}

/** The text shown to the user for any failure. */
export function errorMessage(value: unknown): string {
  return toAppError(value).message;
}
