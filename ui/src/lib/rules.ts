// The form rule sets: what the user types is checked before a command is sent,
// so buttons stay disabled and some fields explain why. The program checks
// everything again; these rules only guide the user.
import { z } from "zod";

// The page's policy forbids evaluating strings; keep the validation library
// from compiling its checks with Function().
z.config({ jitless: true });

/** Character count where a character outside the basic plane counts as one. */
export const charCount = (s: string): number => [...s].length;

/** The validation library's wording for a text over its limit. */
export const tooBig = (limit: number): string => `Too big: expected string to have <=${limit} characters`;

const atMost = (limit: number, message = tooBig(limit)) => [(s: string) => charCount(s) <= limit, message] as const;
const atLeast = (limit: number, message: string) => [(s: string) => charCount(s) >= limit, message] as const;

/** none when valid, else the first failed rule's message ("Invalid input" when it has none). */
export function firstIssue(result: z.ZodSafeParseResult<unknown>): string | undefined {
  if (result.success) return undefined;
  const message = result.error.issues[0]?.message;
  return message ? message : "Invalid input";
}

/** Applies a rule set to a value and gives its verdict as {@link firstIssue}. */
export function check(schema: z.ZodType, value: unknown): string | undefined {
  return firstIssue(schema.safeParse(value));
}

const stripped = () => z.string().trim();

export const bucketNameRule = stripped()
  .refine(...atLeast(3, "Bucket names are 3–63 characters"))
  .refine(...atMost(63, "Bucket names are 3–63 characters"))
  .regex(/^[a-z0-9](?:[a-z0-9.-]*[a-z0-9])?$/, "Lowercase letters, digits, dots and hyphens only")
  .refine((s) => !s.includes(".."), "No consecutive dots")
  .refine((s) => !/^\d+\.\d+\.\d+\.\d+$/.test(s), "Must not look like an IP address");

export const keyPrefixRule = stripped()
  .refine(...atLeast(1, "Prefix cannot be empty"))
  .refine(...atMost(512))
  .refine((s) => !s.startsWith("/"), "Prefixes must not start with /")
  .refine((s) => !s.includes("*") && !s.includes("?"), "Wildcards are not allowed in prefixes")
  .refine((s) => !s.includes("${"), "Policy variables are not allowed");

/** Reads a CIDR prefix length: absent is fine, empty reads as 0, anything but decimal digits fails. */
function prefixWithin(prefix: string | undefined, max: number): boolean {
  if (prefix === undefined) return true;
  if (!/^\d*$/.test(prefix)) return false;
  const n = prefix === "" ? 0 : Number(prefix);
  return n >= 0 && n <= max;
}

export function isIpOrCidr(text: string): boolean {
  const [address, prefix] = text.split("/");
  if (!address) return false;
  if (/^\d{1,3}(\.\d{1,3}){3}$/.test(address)) {
    return address.split(".").every((g) => Number(g) <= 255) && prefixWithin(prefix, 32);
  }
  if (/^[0-9A-Fa-f:]+$/.test(address) && address.includes(":")) return prefixWithin(prefix, 128);
  return false;
}

export const sourceIpRule = stripped().refine(isIpOrCidr, "Enter a valid IPv4/IPv6 address or CIDR block");

const optionalText = (limit: number) => stripped().refine(...atMost(limit));

export const credentialDetailsRules = z.object({
  name: stripped()
    .refine(...atLeast(2, "Use at least 2 characters"))
    .refine(...atMost(48, "Use at most 48 characters"))
    .regex(/^[A-Za-z0-9._-]*$/, "Letters, digits, dots, hyphens and underscores only"),
  purpose: optionalText(200),
  application: optionalText(100),
  owner: optionalText(100),
  environment: z.enum(["development", "staging", "production"]),
  description: optionalText(500),
});

export const workspaceRules = z.object({
  name: stripped()
    .refine(...atLeast(1, "Too small: expected string to have >=1 characters"))
    .refine(...atMost(64)),
  description: optionalText(300),
  color: z.string().optional(),
});

export const regionRule = stripped()
  .refine(...atLeast(1, "Too small: expected string to have >=1 characters"))
  .regex(/^[a-z0-9-]*$/);

export const accessKeyIdRule = stripped()
  .refine(...atLeast(16, "Too small: expected string to have >=16 characters"))
  .refine(...atMost(128))
  .regex(/^[A-Z0-9]*$/);

export const roleArnRule = stripped().regex(/^arn:aws[a-z-]*:iam::\d{12}:role\/[\s\S]+$/);

export const startUrlRule = stripped().refine((s) => {
  if (!s.startsWith("https://")) return false;
  try {
    new URL(s);
    return true;
  } catch {
    return false;
  }
});

/** Setup's master password and its confirmation; passwords are never stripped. */
export const masterPasswordRules = z.object({ password: z.string(), confirm: z.string() }).superRefine((v, ctx) => {
  if (charCount(v.password) < 12) ctx.addIssue({ code: "custom", message: "Use at least 12 characters" });
  else if (v.confirm !== v.password) ctx.addIssue({ code: "custom", message: "Passwords do not match" });
});
