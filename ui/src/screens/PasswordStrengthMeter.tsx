// Shows the program's verdict on a password; the page decides nothing about strength itself.
import { useEffect, useRef, useState } from "react";
import { vaultApi } from "@/lib/api";
import { cn } from "@/lib/cn";
import type { PasswordStrength } from "@/lib/types";

export const STRENGTH_DEBOUNCE_MS = 120;

const barColor = (score: number) =>
  score <= 1 ? "bg-destructive" : score === 2 ? "bg-warning" : score === 3 ? "bg-info" : "bg-success";

export function PasswordStrengthMeter({
  password,
  onResult,
}: {
  password: string;
  onResult?: (result: PasswordStrength | undefined) => void;
}) {
  const [result, setResult] = useState<PasswordStrength>();
  const latest = useRef(password);
  const report = useRef(onResult);
  report.current = onResult;

  useEffect(() => {
    latest.current = password;
    if (password === "") {
      setResult(undefined);
      report.current?.(undefined);
      return;
    }
    const timer = setTimeout(() => {
      vaultApi.passwordStrength(password).then(
        (answer) => {
          // An answer for a text the user has since changed is dropped.
          if (latest.current !== password) return;
          setResult(answer);
          report.current?.(answer);
        },
        () => {},
      );
    }, STRENGTH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [password]);

  const shown = password === "" ? undefined : result;
  return (
    <div className="flex flex-col gap-1.5" aria-live="polite" data-testid="strength-meter">
      <div className="grid grid-cols-4 gap-1">
        {[0, 1, 2, 3].map((k) => (
          <div
            key={k}
            data-filled={shown && shown.score > k ? "true" : "false"}
            className={cn("h-1.5 rounded-full", shown && shown.score > k ? barColor(shown.score) : "bg-muted")}
          />
        ))}
      </div>
      {/* The verdict's line keeps its place while empty, so nothing below moves when it appears. */}
      <p className="min-h-4 text-xs text-muted-foreground">
        {shown && (
          <>
            <strong className="text-foreground">{shown.label}.</strong> {shown.feedback[0] ?? "Good choice."}
          </>
        )}
      </p>
    </div>
  );
}
