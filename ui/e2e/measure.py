"""Measurements of the window's layout, taken from element rectangles in the real window.

A measured fault is recorded (with a screenshot) and the run goes on, so one run shows every
fault; drive.py fails the run at its end when any was recorded. Every measurement waits for its
condition for a while before it counts as a fault: the page may still be animating under load.
"""
import json
import time

FAULTS = []


def expect(d, ok, message, shot):
    """Records a fault when `ok` is false, with a picture of the window as it stands."""
    if ok:
        return True
    FAULTS.append(message)
    print("FAULT: %s (see %s.png)" % (message, shot), flush=True)
    d.shot(shot)
    return False


def settle(measure, good, seconds=5):
    """Measures until `good(result)` holds or the time is up; the last result either way."""
    end = time.time() + seconds
    while True:
        result = measure()
        if good(result) or time.time() > end:
            return result
        time.sleep(0.15)


def resize(d, width, height):
    """Sets the window's size and waits until the page has it."""
    d.s("POST", "/window/rect", {"width": width, "height": height})
    d.wait_until(lambda: d.script("return window.innerWidth;") <= width, "the window did not take width %d" % width)


SIZES = ((1280, 820), (960, 640))


def each_size(d, sizes, show=None):
    """Sets the window to each (width, height) in turn and yields the width, with the element
    `show` (an xpath) scrolled to the top when given; the window gets its size back at the end."""
    size = d.s("GET", "/window/rect")
    try:
        for width, height in sizes:
            resize(d, width, height)
            if show:
                d.script("arguments[0].scrollIntoView({block: 'start'});", d.find(show))
            yield width
    finally:
        resize(d, size["width"], size["height"])


TABLE = """
// A table in its scrolling box: what overflows sideways, which texts break over lines, which
// cut texts lack their full text as a tooltip, which column headers are cut, and whether the
// Status column is in view.
const box = arguments[0];
const table = box.querySelector("table");
const main = document.querySelector("main");
const out = {
  boxOverflow: box.scrollWidth - box.clientWidth,
  pageOverflow: main.scrollWidth - main.clientWidth,
  wrapped: [],
  untitled: [],
  cutHeaders: [],
  status: null,
  columns: Array.from(table.querySelectorAll("th"), (th) =>
    [th.textContent.trim() || "(unnamed)", Math.round(th.getBoundingClientRect().width)]),
};
// A header is cut when its content reaches past its own content box, whether the overflow is
// hidden, shown or scrolled.
for (const th of table.querySelectorAll("th")) {
  if (!th.textContent.trim() || th.getBoundingClientRect().width === 0) continue;
  const range = document.createRange();
  range.selectNodeContents(th);
  const r = th.getBoundingClientRect();
  const style = getComputedStyle(th);
  const right = r.right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth);
  const left = r.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
  const content = range.getBoundingClientRect();
  if (th.scrollWidth > th.clientWidth + 1 || content.right > right + 0.5 || content.left < left - 0.5)
    out.cutHeaders.push(th.textContent.trim());
}
const walker = document.createTreeWalker(table, NodeFilter.SHOW_TEXT);
for (let node; (node = walker.nextNode()); ) {
  if (!node.textContent.trim()) continue;
  const range = document.createRange();
  range.selectNodeContents(node);
  const lines = new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top)));
  if (lines.size > 1) out.wrapped.push(node.textContent.trim());
}
for (const element of table.querySelectorAll("td, td *")) {
  if (element.scrollWidth <= element.clientWidth + 1 || !element.textContent.trim()) continue;
  const style = getComputedStyle(element);
  if (style.overflowX === "visible") continue;
  const titled = element.closest("[title]");
  if (style.textOverflow !== "ellipsis" || !titled || titled.title.trim() !== element.textContent.trim())
    out.untitled.push(element.textContent.trim());
}
const status = Array.from(table.querySelectorAll("th")).find((th) => th.textContent.trim() === "Status");
if (status) {
  const r = status.getBoundingClientRect();
  const b = box.getBoundingClientRect();
  out.status = r.width > 0 && r.left >= b.left - 0.5 && r.right <= b.right + 0.5;
}
return out;
"""


def table_fits(d, box_xpath, name, with_status, sizes=SIZES, whole=None):
    """The table fits the window at each size: nothing to scroll sideways, no text broken over
    two lines, every cut text with its full text on hover, no column header cut, and the Status
    column in view. `whole` maps a window width to the values, as (label, xpath), that must show
    whole at that width."""
    for width in each_size(d, sizes):

        def good(m):
            return (m["boxOverflow"] <= 0 and m["pageOverflow"] <= 0 and not m["wrapped"]
                    and not m["untitled"] and not m["cutHeaders"] and (not with_status or m["status"]))
        m = settle(lambda: d.script(TABLE, d.find(box_xpath)), good)
        shot = "fit-%s-%d" % (name, width)
        d.shot(shot)
        columns = ", ".join("%s %d" % tuple(c) for c in m["columns"])
        print("measured: %s at %d px: columns %s" % (name, width, columns), flush=True)
        expect(d, m["boxOverflow"] <= 0 and m["pageOverflow"] <= 0,
               "the %s table scrolls sideways at %d px (by %d px; the page by %d px)"
               % (name, width, m["boxOverflow"], m["pageOverflow"]), shot)
        expect(d, not m["wrapped"], "the %s table breaks texts over lines at %d px: %r"
               % (name, width, m["wrapped"][:6]), shot)
        expect(d, not m["untitled"], "the %s table cuts texts without their full text on hover at %d px: %r"
               % (name, width, m["untitled"][:6]), shot)
        expect(d, not m["cutHeaders"], "the %s table cuts column headers at %d px: %r"
               % (name, width, m["cutHeaders"]), shot)
        if with_status:
            expect(d, m["status"], "the %s table's Status column is out of view at %d px" % (name, width), shot)
        values_whole(d, name, width, (whole or {}).get(width, []), shot)


VALUES = """
// Named values: for each element its text, the width its content box gives the text, the width
// the text takes, whether the text reaches past the box (cut, hidden or not) or past the page
// area's visible part, and the character before each place where the text goes on to a new line.
const main = document.querySelector("main").getBoundingClientRect();
const shownRight = main.left + document.querySelector("main").clientWidth;
return Array.from(arguments, (e) => {
  const r = e.getBoundingClientRect();
  const style = getComputedStyle(e);
  const left = r.left + parseFloat(style.paddingLeft) + parseFloat(style.borderLeftWidth);
  const right = r.right - parseFloat(style.paddingRight) - parseFloat(style.borderRightWidth);
  const range = document.createRange();
  range.selectNodeContents(e);
  const text = range.getBoundingClientRect();
  // Character by character, over every text node: the text may be split by <wbr> elements.
  const breaks = [];
  let previous = null;
  let top = null;
  const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode()); ) {
    for (let i = 0; i < node.length; i++) {
      const one = document.createRange();
      one.setStart(node, i);
      one.setEnd(node, i + 1);
      const rect = Array.from(one.getClientRects()).find((c) => c.width > 0);
      if (!rect) continue;
      if (top !== null && rect.top > top + rect.height / 2) breaks.push(previous);
      top = rect.top;
      previous = node.data[i];
    }
  }
  return {
    text: e.textContent.trim(),
    box: Math.round((right - left) * 10) / 10,
    width: Math.round(text.width * 10) / 10,
    cut: e.scrollWidth > e.clientWidth + 1 || text.right > right + 0.5 || text.left < left - 0.5 ||
      text.right > shownRight + 0.5 || text.left < main.left - 0.5,
    breaks,
  };
});
"""


def values_whole(d, name, width, named, shot, breaks_after=""):
    """Each named value, as (label, xpath), shows whole: its text within its box, on one line, or
    going on to a new line only after one of the characters `breaks_after`. Prints what it measured."""
    if not named:
        return

    def measure():
        return d.script(VALUES, *[d.find(xpath) for _, xpath in named])

    def whole(v):
        return not v["cut"] and all(c in breaks_after for c in v["breaks"])
    got = settle(measure, lambda vs: all(whole(v) for v in vs))
    for (label, _), v in zip(named, got):
        print("measured: %s at %d px: %s, text %.1f px in %.1f px%s%s"
              % (name, width, label, v["width"], v["box"], ", cut" if v["cut"] else "",
                 ", lines after %r" % "".join(v["breaks"]) if v["breaks"] else ""), flush=True)
        expect(d, whole(v), "the %s page does not show the %s whole at %d px: %r (text %.1f px in %.1f px%s)"
               % (name, label, width, v["text"], v["width"], v["box"],
                  ", new lines after %r" % "".join(v["breaks"]) if v["breaks"] else ""), shot)


def values_fit(d, name, named, sizes=SIZES, show=None, breaks_after=""):
    """The named values, as (label, xpath), show whole at each size, as values_whole has it; the
    pictures show the element `show` (an xpath)."""
    for width in each_size(d, sizes, show):
        shot = "fit-%s-%d" % (name, width)
        d.shot(shot)
        values_whole(d, name, width, named, shot, breaks_after)


PAGE = """
// The page area at this size: how far it scrolls sideways, the boxes (given by a selector) that
// reach past its content box, with how far, and the texts in them that are cut without their
// full text as a tooltip.
const main = document.querySelector("main");
const r = main.getBoundingClientRect();
const style = getComputedStyle(main);
const right = r.left + main.clientWidth - parseFloat(style.paddingRight);
const boxes = Array.from(document.querySelectorAll(selector));
const wide = boxes
  .map((e) => [e.textContent.trim().slice(0, 40), Math.round(e.getBoundingClientRect().right - right)])
  .filter(([, past]) => past > 0);
const untitled = [];
for (const box of boxes)
  for (const element of box.querySelectorAll("*")) {
    if (element.scrollWidth <= element.clientWidth + 1 || !element.textContent.trim()) continue;
    const cut = getComputedStyle(element);
    if (cut.overflowX === "visible") continue;
    const titled = element.closest("[title]");
    if (cut.textOverflow !== "ellipsis" || !titled || titled.title.trim() !== element.textContent.trim())
      untitled.push(element.textContent.trim());
  }
return {pageOverflow: main.scrollWidth - main.clientWidth, wide, untitled};
"""


def page_fits(d, name, boxes, sizes=SIZES, whole=None, show=None, breaks_after=""):
    """At each size the page does not scroll sideways, none of the boxes (a CSS selector) is
    wider than the page, every text cut in them has its full text on hover, and the values that
    `whole` names for that width show whole, as values_whole has it. The pictures show the
    element `show` (an xpath)."""
    for width in each_size(d, sizes, show):
        m = settle(lambda: d.script("const selector = %s;%s" % (json.dumps(boxes), PAGE)),
                   lambda m: m["pageOverflow"] <= 0 and not m["wide"] and not m["untitled"])
        shot = "fit-%s-%d" % (name, width)
        d.shot(shot)
        expect(d, m["pageOverflow"] <= 0 and not m["wide"],
               "the %s page scrolls sideways at %d px (by %d px); boxes wider than the page: %r"
               % (name, width, m["pageOverflow"], m["wide"]), shot)
        expect(d, not m["untitled"], "the %s page cuts texts without their full text on hover at %d px: %r"
               % (name, width, m["untitled"][:6]), shot)
        values_whole(d, name, width, (whole or {}).get(width, []), shot, breaks_after)


STEPS = """
// A wizard's step bar: the connectors (the bar's empty hidden elements) that begin a line, with
// nothing of the bar before them on that line, the step labels that are cut, and how far the
// bar reaches past its box.
const bar = arguments[0];
// Shown on screen: hidden elements and those kept for screen readers only (1 px) are left out.
const visible = (e) => e.getBoundingClientRect().width > 1 && e.getBoundingClientRect().height > 0;
const connectors = Array.from(bar.querySelectorAll("[aria-hidden='true']")).filter(
  (e) => !e.textContent.trim() && !e.querySelector("*") && visible(e));
// The bar's other pieces: the icons, and the elements that hold text and no other element.
const pieces = Array.from(bar.querySelectorAll("*")).filter((e) => {
  if (connectors.includes(e) || !visible(e) || (e.closest("svg") && e.closest("svg") !== e)) return false;
  return e.tagName.toLowerCase() === "svg" || (!e.querySelector("*") && e.textContent.trim());
});
// What begins a line: nothing of the bar lies before it on that line.
const first = (c) => {
  const r = c.getBoundingClientRect();
  const middle = (r.top + r.bottom) / 2;
  return !pieces.concat(connectors).some((p) => {
    const q = p.getBoundingClientRect();
    return p !== c && q.right <= r.left + 0.5 && q.top <= middle && q.bottom >= middle;
  });
};
return {
  leading: connectors.filter(first).length,
  lines: pieces.concat(connectors).filter(first).length,
  cut: pieces.filter((p) => p.scrollWidth > p.clientWidth + 1).map((p) => p.textContent.trim()),
  overflow: bar.scrollWidth - bar.clientWidth,
};
"""


def steps_fit(d, bar_xpath, name, sizes=SIZES):
    """The step bar at each size: no line of it begins with a connector, no label is cut, and it
    is no wider than its box."""
    for width in each_size(d, sizes):
        m = settle(lambda: d.script(STEPS, d.find(bar_xpath)),
                   lambda m: not m["leading"] and not m["cut"] and m["overflow"] <= 0)
        shot = "fit-%s-%d" % (name, width)
        d.shot(shot)
        print("measured: %s at %d px: %d line(s)" % (name, width, m["lines"]), flush=True)
        expect(d, not m["leading"], "the %s begins %d line(s) with a connector at %d px"
               % (name, m["leading"], width), shot)
        expect(d, not m["cut"] and m["overflow"] <= 0, "the %s cuts labels at %d px: %r (%d px past its box)"
               % (name, width, m["cut"], m["overflow"]), shot)


TOASTS = """
// The toasts on screen and, for each pair, whether one lies over the other's box.
const shown = Array.from(document.querySelectorAll("[data-sonner-toast][data-visible='true']"));
const boxes = shown.map((t) => t.getBoundingClientRect());
const over = [];
for (let i = 0; i < boxes.length; i++)
  for (let j = i + 1; j < boxes.length; j++) {
    const a = boxes[i], b = boxes[j];
    const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
    const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
    if (x > 1 && y > 1) over.push([shown[i].textContent, shown[j].textContent, Math.round(y)]);
  }
// A toast whose text the page shows faded (the stack's hidden toasts) counts as covered.
const faded = shown.filter((t) => Array.from(t.children).some((c) => Number(getComputedStyle(c).opacity) < 0.99))
  .map((t) => t.textContent);
return {count: shown.length, over, faded};
"""


def toasts_apart(d, at_least, shot):
    """With `at_least` toasts on screen, none lies over another's text."""
    d.wait_until(lambda: d.script(TOASTS)["count"] >= at_least, "fewer than %d toasts shown" % at_least)
    m = settle(lambda: d.script(TOASTS), lambda m: not m["over"] and not m["faded"], 3)
    d.shot(shot)
    expect(d, not m["over"] and not m["faded"],
           "toasts lie over one another: %r; shown faded: %r" % (m["over"], m["faded"]), shot)


DIALOG = """
// The open dialog once its opening animation is over: its box, and any transform that places it.
const dialog = document.querySelector("[role='dialog'], [role='alertdialog']");
if (!dialog || dialog.getAnimations().length) return null;
const r = dialog.getBoundingClientRect();
const moved = [];
for (let e = dialog; e && e !== document.documentElement; e = e.parentElement) {
  const style = getComputedStyle(e);
  if (style.transform !== "none" || style.translate !== "none")
    moved.push([e.tagName, style.transform, style.translate]);
}
return {x: r.x, y: r.y, width: r.width, height: r.height, moved};
"""


def dialog_sharp(d, name):
    """The open dialog is placed by layout, without a transform. WebKit snaps laid-out boxes and
    text to whole device pixels when it paints them; a box moved by a transform of half its size
    is drawn where the transform says, on a half pixel whenever that size is odd, and its text is
    drawn blurred."""
    m = settle(lambda: d.script(DIALOG), lambda m: m is not None and not m["moved"])
    shot = "sharp-%s" % name
    d.shot(shot)
    if not expect(d, m is not None, "the %s dialog did not settle" % name, shot):
        return
    expect(d, not m["moved"], "the %s dialog is placed at x %.2f, y %.2f (size %.2f x %.2f) by %r"
           % (name, m["x"], m["y"], m["width"], m["height"], m["moved"]), shot)


def page_at_top(d, name):
    """After a change of page, the page area is scrolled to its top and the heading is in view."""
    m = settle(lambda: d.script("const m = document.querySelector('main');"
                                "const h = m.querySelector('h1');"
                                "return [m.scrollTop, h ? h.getBoundingClientRect().top : null];"),
               lambda m: m[0] == 0)
    shot = "top-%s" % name
    d.shot(shot)
    expect(d, m[0] == 0 and m[1] is not None and m[1] >= 0,
           "the %s page opened scrolled %d px down (heading at %s)" % (name, m[0], m[1]), shot)


def focused(d, xpath, what):
    """The element has the focus (typing goes to it)."""
    element = d.find(xpath)
    ok = settle(lambda: d.script("return document.activeElement === arguments[0];", element), bool, 3)
    expect(d, ok, "%s does not have the focus" % what, "focus-" + what.replace(" ", "-"))
