import { cva, type VariantProps } from "class-variance-authority";
import { AlertTriangle, CheckCircle2, Info, ShieldAlert } from "lucide-react";
import type { ComponentProps, ReactNode } from "react";
import { cn } from "@/lib/cn";

const alertVariants = cva(
  "flex gap-3 rounded-lg border px-4 py-3 text-sm [&>svg]:mt-0.5 [&>svg]:size-4 [&>svg]:shrink-0",
  {
    variants: {
      variant: {
        default: "bg-card text-card-foreground",
        info: "border-info/30 bg-info/10 [&>svg]:text-info",
        warning: "border-warning/30 bg-warning/10 [&>svg]:text-warning",
        destructive: "border-destructive/30 bg-destructive/10 [&>svg]:text-destructive",
        success: "border-success/30 bg-success/10 [&>svg]:text-success",
      },
    },
    defaultVariants: { variant: "default" },
  },
);

const icons = { default: Info, info: Info, warning: AlertTriangle, destructive: ShieldAlert, success: CheckCircle2 };

export function Alert({
  variant,
  title,
  children,
  className,
  ...props
}: Omit<ComponentProps<"div">, "title"> & VariantProps<typeof alertVariants> & { title?: ReactNode }) {
  const Icon = icons[variant ?? "default"];
  return (
    <div role="alert" className={cn(alertVariants({ variant }), className)} {...props}>
      <Icon aria-hidden />
      <div className="flex flex-col gap-1">
        {title && <div className="font-semibold">{title}</div>}
        <div className="text-foreground/90">{children}</div>
      </div>
    </div>
  );
}
