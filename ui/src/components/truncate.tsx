// The one way the interface cuts a text that does not fit its box: an ellipsis where it is cut,
// and the whole text as the element's tooltip, so nothing cut is out of reach.
import type { HTMLAttributes, ReactNode } from "react";
import { cn } from "@/lib/cn";

type Tag = "span" | "div" | "dd" | "p" | "td";

const CUT = { 1: "truncate", 2: "line-clamp-2", any: "overflow-hidden text-ellipsis" } as const;

export function Truncate({
  text,
  children,
  as: Element = "span",
  lines = 1,
  className,
  ...rest
}: {
  /** The whole text: shown, and kept as the tooltip. */
  text: string;
  /** What is shown in place of `text` when it is styled in parts; it must read as `text`. */
  children?: ReactNode;
  as?: Tag;
  /**
   * One line cut at its end; two lines cut at the end of the second; or as many lines as the
   * text's own places to break give, each cut where it is still too wide.
   */
  lines?: keyof typeof CUT;
} & Omit<HTMLAttributes<HTMLElement>, "title" | "children">) {
  return (
    <Element className={cn(CUT[lines], lines === 2 && "break-words", className)} title={text} {...rest}>
      {children ?? text}
    </Element>
  );
}
