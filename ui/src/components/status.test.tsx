import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { StepIndicator } from "./status";

const STEPS = ["Account", "Bucket", "Name", "Permissions"];

// jsdom lays nothing out: each step is given 150 px, the bar the width under test.
function layOut(barWidth: number) {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const width = this.tagName === "OL" ? barWidth : this.tagName === "LI" ? 150 : 0;
    return { width, height: 24, top: 0, left: 0, right: width, bottom: 24, x: 0, y: 0, toJSON: () => ({}) };
  });
}

afterEach(() => vi.restoreAllMocks());

describe("StepIndicator", () => {
  it("keeps each joining line with the step before it, so no row begins with one", () => {
    layOut(1000);
    render(<StepIndicator steps={STEPS} current={1} />);
    const items = screen.getAllByRole("listitem");
    // Only steps in the list: no item of its own for a line, which a wrapped row could begin with.
    expect(items.map((li) => li.textContent)).toEqual(["Account", "2Bucket", "3Name", "4Permissions"]);
    items.forEach((li, i) => {
      const line = li.lastElementChild!;
      expect(line.getAttribute("aria-hidden") === "true" && line.textContent === "").toBe(i < STEPS.length - 1);
    });
    expect(items[1]).toHaveAttribute("aria-current", "step");
  });

  it.each([
    [700, ["Account", "Bucket", "Name", "Permissions"]],
    [599, ["Bucket"]],
  ])("in a bar of %i px for 600 px of steps, shows the labels %j", (width, shown) => {
    layOut(width);
    render(<StepIndicator steps={STEPS} current={1} />);
    const labels = screen.getAllByRole("listitem").map((li) => li.children[1] as HTMLElement);
    expect(labels.filter((l) => !l.classList.contains("sr-only")).map((l) => l.textContent)).toEqual(shown);
    // A shortened step keeps its label for screen readers and on hover.
    for (const li of screen.getAllByRole("listitem")) {
      const short = li.children[1].classList.contains("sr-only");
      expect(li.getAttribute("title")).toBe(short ? li.children[1].textContent : null);
    }
  });
});
