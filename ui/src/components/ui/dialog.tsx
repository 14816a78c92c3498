import { X } from "lucide-react";
import { AlertDialog as AlertDialogPrimitive, Dialog as DialogPrimitive } from "radix-ui";
import type { ComponentProps } from "react";
import { cn } from "@/lib/cn";

export const Dialog = DialogPrimitive.Root;

const overlay = "fixed inset-0 z-50 bg-black/60 backdrop-blur-[2px] animate-fade-in";
// Centred by layout in a box over the window, not moved back by half its size with a transform:
// a transform lands on half pixels whenever the size is odd, and the text is drawn blurred there.
// The box lets the pointer through to the overlay, which closes the dialog on an outside click.
const centre = "pointer-events-none fixed inset-0 z-50 flex items-center justify-center p-4";
const content =
  "pointer-events-auto relative flex max-h-[90vh] w-full max-w-lg flex-col gap-4 overflow-y-auto rounded-xl border bg-background p-6 shadow-lg animate-fade-in";

export function DialogContent({
  className,
  children,
  hideClose,
  onFormSubmit,
  ...props
}: ComponentProps<typeof DialogPrimitive.Content> & {
  hideClose?: boolean;
  /**
   * Makes the dialog one form: Enter in a field presses its submit button (and does nothing
   * while that button is disabled), which runs this.
   */
  onFormSubmit?: () => void;
}) {
  const close = !hideClose && (
    <DialogPrimitive.Close className="absolute right-4 top-4 rounded-sm opacity-70 hover:opacity-100 focus-visible:ring-2 focus-visible:ring-ring/50 outline-none">
      <X className="size-4" />
      <span className="sr-only">Close</span>
    </DialogPrimitive.Close>
  );
  return (
    <DialogPrimitive.Portal>
      <DialogPrimitive.Overlay className={overlay} />
      <div className={centre}>
        {onFormSubmit ? (
          <DialogPrimitive.Content asChild {...props}>
            <form
              className={cn(content, className)}
              onSubmit={(e) => {
                e.preventDefault();
                onFormSubmit();
              }}
            >
              {children}
              {close}
            </form>
          </DialogPrimitive.Content>
        ) : (
          <DialogPrimitive.Content className={cn(content, className)} {...props}>
            {children}
            {close}
          </DialogPrimitive.Content>
        )}
      </div>
    </DialogPrimitive.Portal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<"div">) {
  return <div className={cn("flex flex-col gap-1.5 pr-6", className)} {...props} />;
}
export function DialogFooter({ className, ...props }: ComponentProps<"div">) {
  return <div className={cn("flex flex-wrap justify-end gap-2", className)} {...props} />;
}
export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return <DialogPrimitive.Title className={cn("text-lg font-semibold leading-none", className)} {...props} />;
}
export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return <DialogPrimitive.Description className={cn("text-sm text-muted-foreground", className)} {...props} />;
}

export const AlertDialog = AlertDialogPrimitive.Root;

export function AlertDialogContent({ className, ...props }: ComponentProps<typeof AlertDialogPrimitive.Content>) {
  return (
    <AlertDialogPrimitive.Portal>
      <AlertDialogPrimitive.Overlay className={overlay} />
      <div className={centre}>
        <AlertDialogPrimitive.Content className={cn(content, className)} {...props} />
      </div>
    </AlertDialogPrimitive.Portal>
  );
}
export function AlertDialogTitle({ className, ...props }: ComponentProps<typeof AlertDialogPrimitive.Title>) {
  return <AlertDialogPrimitive.Title className={cn("text-lg font-semibold leading-none", className)} {...props} />;
}
export function AlertDialogDescription({
  className,
  ...props
}: ComponentProps<typeof AlertDialogPrimitive.Description>) {
  return <AlertDialogPrimitive.Description className={cn("text-sm text-muted-foreground", className)} {...props} />;
}
