// Which columns of a table show in the width its box has, and how wide each one is, from the
// width each column's content takes. Pure: the widths come from the page (useFittedColumns).

/**
 * How a column takes room:
 * - "content": as wide as its widest value, never cut (badges, dates, key ids, buttons);
 * - "grow": may be cut down to its floor when room is short, and gets the room there is, up to
 *   its widest value, before any "fill" column gets more than its floor (names);
 * - "fill": cut to its floor when room is short, and takes what is left (secondary texts).
 */
export type ColumnFit = "content" | "grow" | "fill";

export type ColumnSpec<Id extends string = string> = {
  id: Id;
  fit: ColumnFit;
  /** The narrowest a "grow" or "fill" column is cut to, in rem; never narrower than its header. */
  floorRem?: number;
  /**
   * Absent: the column shows at every width. Otherwise its turn to give way when the box is too
   * narrow for every column: 1 gives way first.
   */
  givesWay?: number;
};

/**
 * A column's widths as laid out without limits, in CSS pixels, the cells' padding included:
 * its widest cell, its header, and the widest of the parts of its cells that are cut last (a
 * name above a line of secondary text; the whole cell when no part is marked).
 */
export type ColumnWidths = { content: number; header: number; whole?: number };

export type FittedColumn<Id extends string = string> = { id: Id; width: number };

/**
 * The width a column needs at the least: all of its content; or, when it may be cut, its header
 * and the part that is cut last, that part only down to the column's floor.
 */
function least(spec: ColumnSpec, w: ColumnWidths, rem: number): number {
  if (spec.fit === "content") return w.content;
  const whole = Math.min(w.whole ?? w.content, (spec.floorRem ?? 0) * rem);
  return Math.min(w.content, Math.max(whole, w.header));
}

/**
 * The shown columns in their order, with whole-pixel widths that add up to `available` (or to
 * more, when even the columns shown at every width do not fit at their least).
 *
 * The columns shown at every width are always there. The others join, most needed first, as long
 * as every shown "content" and "grow" column still fits whole and every "fill" column at its
 * floor; so a less needed column never takes the room a name needs to show whole, and one gives
 * way before any more needed one. Room beyond what the shown columns need at the least goes to
 * the "grow" columns, in their order, up to their whole content, then to the "fill" columns in
 * equal parts (to the first column when none is shown).
 */
export function fitColumns<Id extends string>(
  specs: readonly ColumnSpec<Id>[],
  available: number,
  widths: Readonly<Record<Id, ColumnWidths>>,
  rem = 16,
): FittedColumn<Id>[] {
  const wanted = (s: ColumnSpec<Id>) => (s.fit === "fill" ? least(s, widths[s.id], rem) : widths[s.id].content);
  const shown = new Set(specs.filter((s) => s.givesWay === undefined));
  let total = [...shown].reduce((sum, s) => sum + wanted(s), 0);
  const optional = specs.filter((s) => s.givesWay !== undefined).sort((a, b) => b.givesWay! - a.givesWay!);
  for (const spec of optional) {
    if (total + wanted(spec) > available) break;
    shown.add(spec);
    total += wanted(spec);
  }

  const columns = specs.filter((s) => shown.has(s));
  const result = columns.map((s) => ({ id: s.id, width: Math.ceil(least(s, widths[s.id], rem)) }));
  let spare = Math.floor(available) - result.reduce((sum, c) => sum + c.width, 0);
  if (spare <= 0) return result;

  columns.forEach((s, i) => {
    if (s.fit !== "grow") return;
    const more = Math.min(spare, Math.ceil(widths[s.id].content) - result[i].width);
    result[i].width += more;
    spare -= more;
  });
  const fills = columns.flatMap((s, i) => (s.fit === "fill" ? [i] : []));
  const takers = fills.length > 0 ? fills : [0];
  const share = Math.floor(spare / takers.length);
  takers.forEach((i, n) => (result[i].width += share + (n === 0 ? spare - share * takers.length : 0)));
  return result;
}
