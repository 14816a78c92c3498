// Shows the program's verdict on a password; the page decides nothing about strength itself.
import { useEffect, useEffectEvent, useState } from "react";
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
  const report = useEffectEvent((verdict: PasswordStrength | undefined) => onResult?.(verdict));

  useEffect(() => {
    if (password === "") {
      report(undefined);
      return;
    }
    // An answer for a text the user has since changed is dropped.
    let current = true;
    const timer = setTimeout(() => {
      vaultApi.passwordStrength(password).then(
        (answer) => {
          if (!current) return;
          setResult(answer);
          report(answer);
        },
        () => {},
      );
    }, STRENGTH_DEBOUNCE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [password]);

  // The last verdict stays on screen while a new one is on its way; none for an empty text.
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
