"""Measurements of the window's layout, taken from element rectangles in the real window.

A measured fault is recorded (with a screenshot) and the run goes on, so one run shows every
fault; drive.py fails the run at its end when any was recorded. Every measurement waits for its
condition for a while before it counts as a fault: the page may still be animating under load.
"""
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


TABLE = """
// A table in its scrolling box: what overflows sideways, which texts break over lines, which
// cut texts lack their full text as a tooltip, and whether the Status column is in view.
const box = arguments[0];
const table = box.querySelector("table");
const main = document.querySelector("main");
const out = {
  boxOverflow: box.scrollWidth - box.clientWidth,
  pageOverflow: main.scrollWidth - main.clientWidth,
  wrapped: [],
  untitled: [],
  status: null,
};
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


def table_fits(d, box_xpath, name, with_status, sizes=((1280, 820), (960, 640))):
    """The table fits the window at each size: nothing to scroll sideways, no text broken over
    two lines, every cut text with its full text on hover, and the Status column in view."""
    size = d.s("GET", "/window/rect")
    try:
        for width, height in sizes:
            resize(d, width, height)

            def good(m):
                return (m["boxOverflow"] <= 0 and m["pageOverflow"] <= 0 and not m["wrapped"]
                        and not m["untitled"] and (not with_status or m["status"]))
            m = settle(lambda: d.script(TABLE, d.find(box_xpath)), good)
            shot = "fit-%s-%d" % (name, width)
            d.shot(shot)
            expect(d, m["boxOverflow"] <= 0 and m["pageOverflow"] <= 0,
                   "the %s table scrolls sideways at %d px (by %d px; the page by %d px)"
                   % (name, width, m["boxOverflow"], m["pageOverflow"]), shot)
            expect(d, not m["wrapped"], "the %s table breaks texts over lines at %d px: %r"
                   % (name, width, m["wrapped"][:6]), shot)
            expect(d, not m["untitled"], "the %s table cuts texts without their full text on hover at %d px: %r"
                   % (name, width, m["untitled"][:6]), shot)
            if with_status:
                expect(d, m["status"], "the %s table's Status column is out of view at %d px" % (name, width), shot)
    finally:
        resize(d, size["width"], size["height"])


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
