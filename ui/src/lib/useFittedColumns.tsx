// Tables whose columns follow what they hold: each table is first laid out with every column as
// wide as its content and measured, then fitted to its box with fitColumns, both before the page
// is painted. The measuring is done again whenever what the tables show changes; a change of
// width only fits them again.
import { useEffect, useId, useLayoutEffect, useState, type CSSProperties } from "react";
import { fitColumns, type ColumnSpec, type ColumnWidths, type FittedColumn } from "./fitColumns";

const px = (value: string) => parseFloat(value) || 0;

const padding = (cell: Element) => {
  const style = getComputedStyle(cell);
  return px(style.paddingLeft) + px(style.paddingRight);
};

/**
 * Every column's widest cell and header over the given tables, from the headers marked
 * `data-column`, and the widest text of the parts of its cells marked `data-whole` with its id.
 */
function measureColumns<Id extends string>(tables: Iterable<HTMLTableElement>, specs: readonly ColumnSpec<Id>[]) {
  const widths = Object.fromEntries(specs.map((s) => [s.id, { content: 0, header: 0 }])) as Record<Id, ColumnWidths>;
  for (const table of tables) {
    for (const th of table.querySelectorAll<HTMLElement>("th[data-column]")) {
      const w = widths[th.dataset.column as Id] as ColumnWidths | undefined;
      if (!w) continue;
      const label = th.firstElementChild?.getBoundingClientRect().width ?? 0;
      w.content = Math.max(w.content, Math.ceil(th.getBoundingClientRect().width));
      w.header = Math.max(w.header, Math.ceil(label + padding(th)));
    }
    // A marked part is a block as wide as its cell: its text's own width is read from a range
    // (which a page without layout, as under test, does not measure).
    for (const part of table.querySelectorAll<HTMLElement>("td [data-whole]")) {
      const w = widths[part.dataset.whole as Id] as ColumnWidths | undefined;
      const range = document.createRange();
      if (!w || typeof range.getBoundingClientRect !== "function") continue;
      range.selectNodeContents(part);
      const text = Math.ceil(range.getBoundingClientRect().width + padding(part.closest("td")!));
      w.whole = Math.max(w.whole ?? 0, text);
    }
  }
  return widths;
}

/**
 * The layout of one or more tables with the same columns (a grouped list). `content` is a text
 * that changes whenever what the tables show changes. Each table carries `data-fitted` = `id`,
 * takes `key` as its key, `className` and `style`, renders `<col>` elements from `columns` and
 * only the cells of the columns that `shows`, and sits alone in the box that scrolls when the
 * columns cannot fit. Its header cells carry `data-column` with the column's id and hold their
 * label in one element; its cells keep their text on one line. A part of a cell marked
 * `data-whole` with the column's id is what the column keeps whole longest (Truncate's other
 * lines in the cell are cut first).
 */
export function useFittedColumns<Id extends string>(specs: readonly ColumnSpec<Id>[], content: string) {
  const id = useId();
  const [measured, setMeasured] = useState<{ content: string; widths: Record<Id, ColumnWidths> } | null>(null);
  const [available, setAvailable] = useState<number | null>(null);
  const measuring = measured?.content !== content;

  // Measured and fitted before the page is painted: the measuring layout is never seen. The
  // measures come from the laid-out page, so they can only be taken in a layout effect.
  useLayoutEffect(() => {
    if (!measuring) return;
    const found = tablesOf(id);
    const box = found[0]?.parentElement;
    /* eslint-disable react-hooks/set-state-in-effect */
    if (box) setAvailable(Math.floor(box.clientWidth));
    setMeasured({ content, widths: measureColumns(found, specs) });
    /* eslint-enable react-hooks/set-state-in-effect */
  }, [measuring, content, specs, id]);

  const columns: FittedColumn<Id>[] | null =
    measuring || !measured || available === null || available <= 0
      ? null
      : fitColumns(specs, available, measured.widths);
  // A table laid out afresh for each set of columns: WebKit keeps the widths of columns a
  // fixed-layout table no longer has until it is laid out anew.
  const key = columns ? columns.map((c) => c.id).join(" ") : "measuring";

  // The box gives the width; it is found again whenever the tables may have been put back.
  useEffect(() => {
    const box = tablesOf(id)[0]?.parentElement;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setAvailable(Math.floor(box.clientWidth)));
    observer.observe(box);
    return () => observer.disconnect();
  }, [id, key, content]);

  const shown = new Set(columns?.map((c) => c.id) ?? specs.map((s) => s.id));
  const style: CSSProperties | undefined = columns
    ? { width: columns.reduce((sum, c) => sum + c.width, 0) }
    : undefined;
  return {
    id,
    key,
    columns,
    shows: (column: Id) => shown.has(column),
    // While measuring, every column as wide as its content; then the fitted widths.
    className: columns ? "table-fixed" : "w-max table-auto whitespace-nowrap",
    style,
  };
}

function tablesOf(id: string): HTMLTableElement[] {
  return Array.from(document.querySelectorAll<HTMLTableElement>(`table[data-fitted="${id}"]`));
}

export type FittedTable<Id extends string> = ReturnType<typeof useFittedColumns<Id>>;

/** The `<colgroup>` of a fitted table; nothing while it is measured. */
export function FittedColumns({ columns }: { columns: readonly FittedColumn[] | null }) {
  if (!columns) return null;
  return (
    <colgroup>
      {columns.map((c) => (
        <col key={c.id} style={{ width: c.width }} />
      ))}
    </colgroup>
  );
}
