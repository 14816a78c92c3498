import { useCallback, useState } from "react";

/**
 * How many of the widths (in CSS pixels) the element is narrower than, kept current as it
 * resizes, with the ref to put on the element.
 *
 * The tables key themselves on it: WebKit keeps counting, in a fixed-layout table, the widths of
 * columns hidden since its last layout, so the table stays as wide as before and scrolls
 * sideways; a table laid out afresh at each change of band has only its shown columns.
 */
export function useWidthBand(widths: readonly number[]) {
  const [band, setBand] = useState(0);
  const ref = useCallback(
    (element: HTMLElement | null) => {
      if (!element || typeof ResizeObserver === "undefined") return;
      const observer = new ResizeObserver(() => {
        const width = element.clientWidth;
        setBand(widths.filter((w) => width < w).length);
      });
      observer.observe(element);
      return () => observer.disconnect();
    },
    [widths],
  );
  return [ref, band] as const;
}
