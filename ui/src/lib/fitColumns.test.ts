import { describe, expect, it } from "vitest";
import { fitColumns, type ColumnSpec, type ColumnWidths } from "./fitColumns";

type Id = "name" | "user" | "badge" | "notes" | "date" | "time";

// A name and a user name that may be cut, a badge always shown, and three columns that give way:
// the time first, then the notes, then the date.
const specs: ColumnSpec<Id>[] = [
  { id: "name", fit: "grow", floorRem: 10 },
  { id: "user", fit: "grow", floorRem: 5 },
  { id: "badge", fit: "content" },
  { id: "notes", fit: "fill", floorRem: 4, givesWay: 2 },
  { id: "date", fit: "content", givesWay: 3 },
  { id: "time", fit: "content", givesWay: 1 },
];

const widths: Record<Id, ColumnWidths> = {
  name: { content: 250, header: 50 },
  user: { content: 300, header: 70 },
  badge: { content: 100, header: 60 },
  notes: { content: 400, header: 90 },
  date: { content: 100, header: 60 },
  time: { content: 90, header: 60 },
};

const fitted = (available: number, w = widths) =>
  Object.fromEntries(fitColumns(specs, available, w).map((c) => [c.id, c.width]));

describe("fitColumns", () => {
  it.each([
    // Room for everything: the names whole, the notes take the rest.
    [1200, { name: 250, user: 300, badge: 100, notes: 360, date: 100, time: 90 }],
    // The notes down to their header's width before anything gives way.
    [930, { name: 250, user: 300, badge: 100, notes: 90, date: 100, time: 90 }],
    // One pixel less: the time gives way first, its room going to the notes.
    [929, { name: 250, user: 300, badge: 100, notes: 179, date: 100 }],
    // Then the notes, then the date; a name never gives way to them. With no column left to
    // take the rest, the first one does.
    [839, { name: 339, user: 300, badge: 100, date: 100 }],
    [749, { name: 349, user: 300, badge: 100 }],
    // Too narrow for both names whole: the second is cut first, down to its floor (80 px).
    [600, { name: 250, user: 250, badge: 100 }],
    [430, { name: 250, user: 80, badge: 100 }],
    // Then the first, down to its floor (160 px); below that the columns overflow their box.
    [400, { name: 220, user: 80, badge: 100 }],
    [300, { name: 160, user: 80, badge: 100 }],
  ])("at %i px: %j", (available, expected) => {
    const got = fitted(available);
    expect(got).toEqual(expected);
    if (available >= 340) expect(Object.values(got).reduce((a, b) => a + b, 0)).toBe(available);
  });

  it("keeps the columns in their order", () => {
    expect(fitColumns(specs, 929, widths).map((c) => c.id)).toEqual(["name", "user", "badge", "notes", "date"]);
  });

  it("cuts a column no narrower than its header, and never widens a short one to its floor", () => {
    const w = { ...widths, user: { content: 300, header: 120 }, name: { content: 60, header: 50 } };
    // The user name's floor (80 px) is below its header (120 px); the name is shorter than its floor.
    expect(fitted(280, w)).toEqual({ name: 60, user: 120, badge: 100 });
  });

  it("cuts a cell's secondary line before its marked part, which is cut only below the floor", () => {
    // The name's cells: a name of 120 px over a workspace line of 300 px.
    const w = { ...widths, name: { content: 300, header: 50, whole: 120 } };
    // Too narrow for the line: the column is as wide as the name and the table fits its box.
    expect(fitted(300, w)).toEqual({ name: 120, user: 80, badge: 100 });
    // Room beyond that goes to the line first, up to its whole width.
    expect(fitted(400, w)).toEqual({ name: 220, user: 80, badge: 100 });
    // A name longer than the floor (160 px) is cut down to it, as an unmarked cell is.
    expect(fitted(340, { ...w, name: { content: 300, header: 50, whole: 250 } })).toEqual({
      name: 160,
      user: 80,
      badge: 100,
    });
  });

  it("works in whole pixels", () => {
    const w = { ...widths, name: { content: 250.4, header: 50 } };
    const got = fitColumns(specs, 1199.6, w);
    expect(got.every((c) => Number.isInteger(c.width))).toBe(true);
    expect(got.find((c) => c.id === "name")!.width).toBe(251);
    expect(got.reduce((sum, c) => sum + c.width, 0)).toBe(1199);
  });
});
