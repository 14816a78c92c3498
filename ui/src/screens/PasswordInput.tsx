import { Eye, EyeOff } from "lucide-react";
import type { ComponentProps } from "react";
import { Input } from "@/components/ui/input";

/** A password field with an eye button at its right end that switches plain text on and off. */
export function PasswordInput({
  shown,
  onToggle,
  ...props
}: ComponentProps<"input"> & { shown: boolean; onToggle: () => void }) {
  return (
    <div className="relative">
      <Input type={shown ? "text" : "password"} className="pr-10" {...props} />
      <button
        type="button"
        onClick={onToggle}
        aria-label={shown ? "Hide password" : "Show password"}
        className="absolute inset-y-0 right-0 flex w-9 items-center justify-center text-muted-foreground hover:text-foreground"
      >
        {shown ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
      </button>
    </div>
  );
}
