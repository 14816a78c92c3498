"""Drives the interface in the real application window over WebKitWebDriver.

Run through run.sh, which gives it a display, a session bus and a fresh data directory:
    ui/e2e/run.sh path/to/orvane [output-dir]
Uses only the Python standard library. Each step saves a screenshot to the output directory.
The account, bucket and dashboard steps run against moto and the project's AWS fake
(aws_bed.py), which the application reaches through its endpoint variables.
"""
import base64
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import credentials  # noqa: E402
import measure  # noqa: E402
from aws_bed import MOTO_ACCOUNT, AwsBed  # noqa: E402

APP, OUT = sys.argv[1], sys.argv[2]
BED = None  # the AWS test bed, started by main()
PASSWORD = "correct horse battery staple"
NEW_PASSWORD = PASSWORD + " two"
CTRL, SHIFT, ENTER, ESCAPE = "\ue009", "\ue008", "\ue007", "\ue00c"
BACKSPACE = "\ue003"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class Driver:
    def __init__(self, app, log_path):
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        self.base = "http://127.0.0.1:%d" % sock.getsockname()[1]
        port = sock.getsockname()[1]
        sock.close()
        # The application inherits the driver's output: both go to a log beside the screenshots.
        self.log = open(log_path, "w")
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        for _ in range(100):
            try:
                self.req("GET", "/status", timeout=1)
                break
            except Exception:
                time.sleep(0.1)
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": app, "args": ["--automation"]}}}}
        # Without automation mode the request never answers: hence the time limit.
        self.session = "/session/" + self.req("POST", "/session", caps, timeout=60)["sessionId"]

    def req(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as resp:
                return json.loads(resp.read())["value"]
        except urllib.error.HTTPError as err:
            raise RuntimeError(err.read().decode()[:300]) from None

    def s(self, method, path, body=None, timeout=30):
        return self.req(method, self.session + path, body, timeout)

    def find(self, xpath, timeout=10):
        end = time.time() + timeout
        while True:
            try:
                return next(iter(self.s("POST", "/element", {"using": "xpath", "value": xpath}).values()))
            except RuntimeError:
                if time.time() > end:
                    raise RuntimeError("not found: " + xpath) from None
                time.sleep(0.15)

    def gone(self, xpath, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            try:
                if not self.s("POST", "/elements", {"using": "xpath", "value": xpath}):
                    return
            except RuntimeError as err:
                # Removed while it was being looked at: the page is still changing.
                if "stale element" not in str(err):
                    raise
            time.sleep(0.15)
        raise RuntimeError("still shown: " + xpath)

    def script(self, body, *elements):
        """Runs `body` in the page with the given elements as its arguments."""
        args = [{ELEMENT: e} for e in elements]
        return self.s("POST", "/execute/sync", {"script": body, "args": args})

    def click(self, xpath, timeout=10):
        # In the middle of the window: a toast (bottom right, gone after a few seconds) or the
        # bottom edge cannot cover it. A click that is still intercepted waits for the cover to
        # go, as a user would; an element the page replaced after it was found is found again.
        end = time.time() + timeout
        while True:
            try:
                element = self.find(xpath)
                self.script("arguments[0].scrollIntoView({block: 'center', inline: 'center'});",
                            element)
                self.s("POST", "/element/%s/click" % element, {})
                return
            except RuntimeError as err:
                retry = "element click intercepted" in str(err) or "stale element" in str(err)
                if not retry or time.time() > end:
                    raise
                time.sleep(0.15)

    def value(self, xpath):
        return self.script("return arguments[0].value;", self.find(xpath))

    def type(self, xpath, text):
        """Types `text` into the field and waits until the field holds it; a trailing Enter is
        pressed once it does and once the form's submit button is enabled, so a form is never
        submitted with half of the text, nor is the Enter lost on a button that the page has
        not yet enabled for the text (Enter on a disabled default button does nothing)."""
        submit = text.endswith(ENTER)
        text = text[:-1] if submit else text
        element = self.find(xpath)
        before = self.script("return arguments[0].value;", element)
        self.s("POST", "/element/%s/value" % element, {"text": text})
        self.wait_for_value(xpath, before + text)
        if submit:
            self.wait_until(lambda: self.script(SUBMITTABLE, element),
                            "the submit button of %s stays disabled" % xpath)
            self.s("POST", "/element/%s/value" % element, {"text": ENTER})

    def clear(self, xpath):
        # Select the text from the page and delete it with one key, as a user would: WebDriver's
        # own clear sends no input event (a controlled field would put its old value back), and
        # no modifier key is involved, so none can still be down when the next text is typed.
        element = self.find(xpath)
        self.script("arguments[0].focus(); arguments[0].select();", element)
        self.s("POST", "/element/%s/value" % element, {"text": BACKSPACE})
        self.wait_for_value(xpath, "")

    def wait_for_value(self, xpath, expected, timeout=10):
        end = time.time() + timeout
        while True:
            got = self.value(xpath)
            if got == expected:
                return
            if time.time() > end:
                raise RuntimeError("field %s holds %r, not %r" % (xpath, got, expected))
            time.sleep(0.05)

    def enabled(self, xpath):
        return self.s("GET", "/element/%s/enabled" % self.find(xpath))

    def wait_until(self, condition, message, timeout=10):
        end = time.time() + timeout
        while not condition():
            if time.time() > end:
                raise RuntimeError(message)
            time.sleep(0.1)

    def chord(self, *keys):
        actions = [{"type": "keyDown", "value": k} for k in keys] + [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        # Forget the keys' state, so nothing of the chord is held for what is typed next.
        self.s("DELETE", "/actions")

    def shot(self, name):
        # Two animation frames first, so the picture shows the page as it now stands.
        self.s("POST", "/execute/async", {
            "script": "requestAnimationFrame(() => requestAnimationFrame(() => arguments[0]()));",
            "args": []})
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(base64.b64decode(self.s("GET", "/screenshot")))

    def close(self):
        if self.log.closed:
            return
        try:
            self.s("DELETE", "")
        except Exception:
            pass
        self.proc.terminate()
        self.proc.wait()
        self.log.close()


# Whether Enter in the field would submit its form: the form's first submit button is enabled.
SUBMITTABLE = """
const form = arguments[0].form;
const submit = form && Array.from(form.elements).find((e) => e.type === "submit");
return !submit || !submit.disabled;
"""


def button(label):
    return "//button[normalize-space()='%s']" % label


def text(t):
    return "//*[normalize-space(text())='%s']" % t


def field(label, scope=""):
    return "%s//input[@id=//label[normalize-space()='%s']/@for]" % (scope, label)


def heading(title):
    return "//h1[normalize-space()='%s']" % title


CONTRAST = """
// The contrast ratio (WCAG) of an element's border against the box it sits in, composited from
// the card's and the box's own (translucent) backgrounds as the page paints them.
const border = arguments[0];
const box = border.parentElement;
const card = border.closest(".bg-card");
const canvas = document.createElement("canvas");
canvas.width = canvas.height = 1;
const paint = canvas.getContext("2d");
const rgb = (...colours) => {
  paint.clearRect(0, 0, 1, 1);
  for (const c of colours) { paint.fillStyle = c; paint.fillRect(0, 0, 1, 1); }
  return Array.from(paint.getImageData(0, 0, 1, 1).data.slice(0, 3));
};
const luminance = (c) => {
  const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
};
const style = getComputedStyle;
const front = luminance(rgb(style(card).backgroundColor, style(box).backgroundColor, style(border).borderTopColor));
const back = luminance(rgb(style(card).backgroundColor, style(box).backgroundColor));
return (Math.max(front, back) + 0.05) / (Math.min(front, back) + 0.05);
"""


def rect(d, xpath):
    return d.script("const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height];",
                    d.find(xpath))


def pick(d, item):
    """Chooses a menu item and waits for the menu to be gone: as it goes, the menu hands the
    focus back to its button, and keys typed into the dialog the item opened before then are
    lost."""
    d.click("//*[@role='menuitem'][%s]" % item)
    d.gone("//*[@role='menu']")


def choose(d, label, option):
    d.click("//button[@role='combobox'][@aria-label='%s']" % label)
    d.click("//*[@role='option'][normalize-space()='%s']" % option)


def first_run(d):
    d.find(text("Welcome to Orvane"), 30)
    d.shot("01-setup")
    d.click(button("Create master password"))
    tick = "//button[@role='checkbox']"
    # The empty tick box stands out from its tinted box (at least 3:1) in both themes.
    d.find(tick)
    for theme in ["dark", "light"]:
        d.script("document.documentElement.classList.toggle('dark', %s);" % str(theme == "dark").lower())
        ratio = d.script(CONTRAST, d.find(tick))
        assert ratio >= 3, "tick box border contrast %.2f:1 in the %s theme" % (ratio, theme)
    d.script("document.documentElement.classList.add('dark');")
    # Twelve characters but a weak score: the program's verdict keeps the button disabled.
    weak = "aaaaaaaaaaaa"
    before = rect(d, tick)
    d.type(field("Master password"), weak)
    d.find("//*[@data-testid='strength-meter']//strong")  # the program's label
    # The rule's message comes and goes under the confirmation without moving the form.
    d.type(field("Confirm password"), weak[:-1])
    d.find(text("Passwords do not match"))
    assert rect(d, tick) == before, "the form moved when the message appeared"
    d.shot("01-setup-message")
    d.type(field("Confirm password"), weak[-1])
    d.gone(text("Passwords do not match"))
    assert rect(d, tick) == before, "the form moved when the message went"
    d.click(tick)
    assert not d.enabled(button("Create vault")), "Create vault enabled for a weak password"
    d.clear(field("Master password"))
    d.clear(field("Confirm password"))
    d.type(field("Master password"), PASSWORD)
    d.type(field("Confirm password"), PASSWORD)
    d.find("//*[@data-testid='strength-meter']//strong[normalize-space()='Strong.' or normalize-space()='Good.']")
    d.wait_until(lambda: d.enabled(button("Create vault")), "Create vault stays disabled")
    d.shot("02-setup-form")
    d.click(button("Create vault"))
    d.find(heading("Dashboard"), 30)
    d.shot("03-shell")


def workspaces(d):
    d.chord(CTRL, "2")
    d.find(heading("Workspaces"))
    d.click("(%s)[1]" % button("New workspace"))
    d.type("//input[@placeholder='Acme Production']", "Acme Production")
    d.click(button("Create"))
    d.find(text("Acme Production"))
    d.shot("04-workspaces")
    d.click("//button[@aria-label='Workspace actions']")
    pick(d, "contains(., 'Edit')")
    d.clear("//input[@placeholder='Acme Production']")
    d.type("//input[@placeholder='Acme Production']", "Acme Staging")
    d.click(button("Save"))
    d.find(text("Acme Staging"))
    d.gone("//*[@role='dialog']")
    d.click("//button[@aria-label='Workspace actions']")
    pick(d, "contains(., 'Delete')")
    d.type("//*[@role='alertdialog']//input", "acme staging")
    assert not d.enabled(button("Delete local records")), "delete enabled on a wrong-case name"
    d.clear("//*[@role='alertdialog']//input")
    d.type("//*[@role='alertdialog']//input", "Acme Staging")
    d.shot("05-workspace-delete")
    d.click(button("Delete local records"))
    d.find(text("No workspaces yet"))


def activity(d):
    d.chord(CTRL, "6")
    d.find(heading("Activity"))
    # The three newest events. Events recorded within the same second share their time stamp
    # and have no defined order among themselves, so only membership is checked.
    for action in ["workspace.deleted", "workspace.created", "vault.initialized"]:
        d.find("(//*[@data-testid='event-row'])[position()<=3]//*[normalize-space()='%s']" % action)
    # At the window's smallest width every time stays on one line, in its column.
    size = d.s("GET", "/window/rect")
    d.s("POST", "/window/rect", {"width": 960, "height": 640})
    d.wait_until(lambda: d.script("return window.innerWidth;") <= 960, "the window did not shrink")
    lines = d.script("""
        return Array.from(document.querySelectorAll("[data-testid='event-time']"), (e) => {
          const range = document.createRange();
          range.selectNodeContents(e);
          const tops = new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top)));
          return [e.textContent, tops.size, e.scrollWidth <= e.clientWidth];
        });""")
    assert lines and all(n == 1 and fits for _, n, fits in lines), "times wrap: %r" % lines
    d.shot("06-activity")
    d.s("POST", "/window/rect", {"width": size["width"], "height": size["height"]})


def settings(d):
    d.chord(CTRL, "7")
    d.find(heading("Settings"))
    choose(d, "Theme", "Light")
    d.find("//button[@aria-label='Theme'][normalize-space()='Light']")
    d.shot("07-settings")
    d.click(button("Change"))
    d.type(field("Current password"), PASSWORD)
    d.type(field("New password"), NEW_PASSWORD)
    d.type(field("Confirm new password"), NEW_PASSWORD)
    d.find("//*[@role='dialog']//*[@data-testid='strength-meter']//strong")
    d.wait_until(lambda: d.enabled(button("Change password")), "Change password stays disabled")
    d.click(button("Change password"))
    d.find(text("Master password changed. Existing secrets remain readable."), 30)


def lock_and_unlock(d):
    # Each action waits for a sign that the one before took effect: the lock screen with the
    # manual reason (the program locked, then the page), the field holding the whole text and
    # the Unlock button enabled for it before Enter (see Driver.type), the attempt over (its
    # message shown and the button no longer busy) before the field is cleared.
    d.chord(CTRL, SHIFT, "L")  # releases every key it pressed
    d.find(text("The vault was locked."))
    unlock = "//form[.//button[normalize-space()='Unlock']]//input[@type='password']"
    d.type(unlock, "wrong password" + ENTER)
    d.find(text("Incorrect master password."), 30)
    d.wait_until(lambda: d.enabled(button("Unlock")), "the Unlock button stays busy")
    d.shot("08-unlock-wrong")
    d.clear(unlock)
    d.type(unlock, NEW_PASSWORD + ENTER)
    d.find(heading("Settings"), 30)  # the route survives the lock


def after_restart(d):
    d.find(text("Enter your master password to continue."), 30)
    d.type("//input[@type='password']", NEW_PASSWORD + ENTER)
    d.find(heading("Dashboard"), 30)
    d.chord(CTRL, "7")
    d.find("//button[@aria-label='Theme'][normalize-space()='Light']")
    choose(d, "Auto-lock after inactivity", "1 minute")
    d.find("//button[@aria-label='Auto-lock after inactivity'][normalize-space()='1 minute']")
    # No input from here on: the program locks after a minute of idleness.
    d.find(text("Inactivity timeout reached."), 100)
    d.find(text("The vault was locked after a period of inactivity."))
    d.shot("09-inactivity-lock")


def credential_run():
    """The credential screens against moto: the account is connected through the command driver
    on this data directory between the window runs, so it happens before the window opens."""
    bed = credentials.AwsBed()
    try:
        os.environ.update(bed.app_environment())
        seeded = credentials.seed(os.path.join(os.path.dirname(APP), "orvane-driver"), NEW_PASSWORD, bed)
    except Exception:
        bed.close()
        raise
    return credentials.CredentialSteps(seeded, bed, NEW_PASSWORD).steps(), bed.close


def press(d, xpath, timeout=15):
    """Clicks, waiting out a toast that lies over the element for a moment."""
    end = time.time() + timeout
    while True:
        try:
            d.click(xpath)
            return
        except RuntimeError as err:
            if "intercepted" not in str(err) or time.time() > end:
                raise
            time.sleep(0.3)


def vanish(d, xpath, timeout=10):
    """Waits until nothing matches; an element removed while it is looked at counts as gone."""
    end = time.time() + timeout
    while True:
        try:
            d.gone(xpath, max(0.5, end - time.time()))
            return
        except RuntimeError as err:
            if "stale" not in str(err) or time.time() > end:
                raise
            time.sleep(0.2)


def snap(d, name):
    d.shot(name)  # waits for the page to paint first


def account_card(name):
    return "//*[@data-testid='account-card'][.//span[normalize-space()='%s']]" % name


def account_menu(d, name, item):
    press(d, account_card(name) + "//button[@aria-label='Account actions']")
    pick(d, "normalize-space()='%s'" % item)


# A bucket whose name and region are as long as real ones get: the list shows a name of 40
# characters whole at the window's default size.
LONG_BUCKET = "orvane-e2e-photo-uploads-archive-2026-eu"
# The account after its edit: the list shows an account name of 24 characters whole there too.
OPERATOR = "Provisioner main (admin)"


def bucket_row(name):
    return "//tr[@data-testid='bucket-row'][td[1][normalize-space()='%s']]" % name


def dashboard_before_workspaces(d):
    d.find(heading("Dashboard"), 30)
    d.find("//*[@data-testid='get-started']//a[normalize-space()='Create a workspace']")
    d.find("//p[starts-with(normalize-space(), 'Counts come from local records.')]")
    for empty in ["Nothing needs attention.", "No rotations are due.", "No credentials generated yet."]:
        d.find(text(empty))
    d.find("//*[@data-testid='dashboard-card']//span[normalize-space()='vault.initialized']")
    snap(d, "20-dashboard-before-workspaces")


def account_with_access_key(d):
    d.chord(CTRL, "2")
    d.find(heading("Workspaces"))
    d.click("(%s)[1]" % button("New workspace"))
    d.type("//input[@placeholder='Acme Production']", "E2E")
    d.click(button("Create"))
    vanish(d, "//*[@role='dialog']")
    d.chord(CTRL, "3")
    d.find(heading("AWS Accounts"))
    d.find(text("No AWS accounts connected"))
    # The simulator allows discovery and denies the rest: the panel rolls the probe up per feature.
    BED.control({"decisions": {"sts:GetCallerIdentity": "allowed", "s3:ListAllMyBuckets": "allowed",
                               "s3:GetBucketLocation": "allowed"}})
    press(d, "(%s)[1]" % button("Connect account"))
    d.click("//button[@role='radio'][@aria-label='Access key ID + secret']")
    d.click(button("Continue"))
    d.type(field("Display name"), "E2E admin")
    d.type(field("Access key ID"), BED.admin[0])
    assert not d.enabled(button("Continue")), "Continue enabled without a secret"
    d.type(field("Secret access key"), BED.admin[1])
    snap(d, "21-wizard-access-key")
    d.click(button("Continue"))
    d.find(text("Ready to connect"))
    d.click(button("Connect & verify"))
    d.find(text("AWS account connected"), 60)
    card = account_card("E2E admin")
    d.find(card + "//*[normalize-space()='Connected']")
    d.find(card + "//*[normalize-space()='Access key · %s…']" % BED.admin[0][:4])
    d.find(card + "//*[normalize-space()='%s']" % MOTO_ACCOUNT)
    snap(d, "22-account-connected")

    press(d, card + button("Re-verify"))
    d.find(text("Connected to E2E admin"), 60)
    account_menu(d, "E2E admin", "Permission checks")
    feature = "//*[@data-testid='permission-feature'][.//div[starts-with(normalize-space(), '%s')]]"
    d.find(feature % "Discover S3 buckets" + "//*[name()='svg'][@aria-label='allowed']")
    d.find(feature % "Generate credentials" + "//*[name()='svg'][@aria-label='denied']")
    snap(d, "23-permission-checks")
    account_menu(d, "E2E admin", "Permission checks")  # closes the panel again
    vanish(d, "//*[@data-testid='permission-panel']")

    account_menu(d, "E2E admin", "Edit")
    d.clear(field("Display name"))
    d.type(field("Display name"), OPERATOR)
    d.click(button("Save"))
    d.find(text("Account updated"))
    vanish(d, "//*[@role='dialog']")
    d.find(account_card(OPERATOR))

    account_menu(d, OPERATOR, "Disconnect")
    d.find(account_card(OPERATOR) + "//*[normalize-space()='Disconnected']")
    press(d, account_card(OPERATOR) + button("Connect"))
    d.find(text("Connected to " + OPERATOR), 60)


def account_with_identity_center(d):
    BED.portal_hands_out(BED.make_user("orvane-e2e-portal-user"), "e2e-portal")
    press(d, "(%s)[1]" % button("Connect account"))
    d.click(button("Continue"))  # IAM Identity Center is the first choice
    d.type(field("Display name"), "E2E portal")
    d.type(field("Start URL"), "https://e2e.awsapps.com/start")
    d.click(button("Sign in with browser"))
    d.find("//*[@role='dialog']//code[normalize-space()='ABCD-EFGH']", 30)
    d.find(text("Checking every few seconds…"))
    # The program opened the address through the platform layer: the stand-in browser got it.
    address = "https://device.sso.us-east-1.amazonaws.com/?user_code=ABCD-EFGH"
    end = time.time() + 15
    while address not in BED.opened():
        if time.time() > end:
            raise RuntimeError("the sign-in address was not opened: %s" % BED.opened())
        time.sleep(0.2)
    snap(d, "24-identity-center-waiting")
    BED.control({"device": "approved"})
    d.find("//button[@role='combobox'][@aria-label='AWS account'][contains(., 'e2e-portal (%s)')]" % MOTO_ACCOUNT, 30)
    d.find("//button[@role='combobox'][@aria-label='Permission set / role'][contains(., 'Admin')]")
    snap(d, "25-identity-center-account")
    d.click(button("Connect & verify"))
    d.find(text("AWS account connected"), 60)
    d.find(account_card("E2E portal") + "//*[normalize-space()='Identity Center · Admin']")

    # Signing in again starts a new device flow for the same record.
    BED.control({"device": "pending"})
    account_menu(d, "E2E portal", "Sign in again (SSO)")
    d.find("//*[@role='dialog']//code[normalize-space()='ABCD-EFGH']", 30)
    BED.control({"device": "approved"})
    d.find(text("Signed in again"), 60)
    vanish(d, "//*[@role='dialog']")
    snap(d, "26-accounts")

    account_menu(d, "E2E portal", "Remove from app")
    d.find("//*[@role='alertdialog']//*[normalize-space()='Remove \"E2E portal\" from the app?']")
    d.click("//*[@role='alertdialog']" + button("Remove"))
    d.find(text("Account removed from this app"))
    vanish(d, account_card("E2E portal"))
    vanish(d, "//*[@role='alertdialog']")


def buckets(d):
    d.chord(CTRL, "4")
    d.find(heading("S3 Buckets"))
    d.find(text("No buckets discovered yet"))
    press(d, button("Refresh from AWS"))
    d.find(text("Discovered 3 buckets"), 60)
    d.find(bucket_row("orvane-e2e-assets"))
    d.find(bucket_row("orvane-e2e-logs") + "/td[normalize-space()='eu-west-1']")
    d.find(bucket_row(LONG_BUCKET))
    snap(d, "27-buckets")
    # A long name, a long region and the dates fit the window without breaking over lines; at the
    # default size the long bucket name and the account's name show whole.
    long_row = bucket_row(LONG_BUCKET)
    measure.table_fits(d, "//table[.//tr[@data-testid='bucket-row']]/..", "buckets", with_status=False, whole={
        1280: [("bucket name", long_row + "/td[1]"),
               ("account name", long_row + "/td[normalize-space()='%s']" % OPERATOR)]})
    search = "//input[@placeholder='Search by name or region']"
    d.type(search, "EU-WEST")
    vanish(d, bucket_row("orvane-e2e-assets"))
    d.find(bucket_row("orvane-e2e-logs"))
    d.clear(search)
    press(d, bucket_row("orvane-e2e-assets") + button("Inspect"))
    d.find("//*[@role='dialog']//*[normalize-space()='team=e2e']", 60)
    d.find("//*[@role='dialog']//*[normalize-space()='Accessible']")
    measure.dialog_sharp(d, "bucket-inspection")
    snap(d, "28-bucket-inspection")
    d.click("//*[@role='dialog']//a[normalize-space()='Generate credentials for this bucket']")
    d.find(heading("Generate bucket-scoped credentials"))
    snap(d, "29-bucket-to-new-credential")


def dashboard_after_sweep(d):
    d.chord(CTRL, "1")
    d.find(heading("Dashboard"))
    vanish(d, "//*[@data-testid='get-started']")
    press(d, button("Reconcile with AWS"))
    d.find(text("Checked 0 credential(s) across 1 account(s)"), 60)
    d.find("//p[starts-with(normalize-space(), 'Last reconciliation against AWS just now (manual): "
           "0 credential(s) in 1 account(s). ')]")
    d.find("//*[@data-testid='dashboard-card']//span[normalize-space()='%s']" % OPERATOR)
    snap(d, "30-dashboard-after-sweep")


def remove_account(d):
    # Also leaves the restarted application no account secret to open: a scheduled sweep that
    # opens one counts as activity and would hold off the inactivity lock the last step waits for.
    d.chord(CTRL, "3")
    d.find(heading("AWS Accounts"))
    account_menu(d, OPERATOR, "Remove from app")
    d.click("//*[@role='alertdialog']" + button("Remove"))
    d.find(text("Account removed from this app"))
    d.find(text("No AWS accounts connected"))
    # The steps that follow expect a quiet window: no closing dialog, no toast over a control.
    vanish(d, "//*[@role='alertdialog']")
    vanish(d, "//*[@data-sonner-toast]", 20)


def main():
    global BED
    os.makedirs(OUT, exist_ok=True)
    BED = AwsBed(os.environ["HOME"])
    try:
        BED.make_bucket("orvane-e2e-assets", tags=[("team", "e2e")])
        BED.make_bucket("orvane-e2e-logs", region="eu-west-1")
        BED.make_bucket(LONG_BUCKET, region="eu-central-1")
        # The application started by the WebDriver inherits these.
        os.environ.update(BED.environment())
        return run_steps()
    finally:
        BED.close()


def run_steps():
    steps = [[first_run, dashboard_before_workspaces, workspaces, activity, account_with_access_key,
              account_with_identity_center, buckets, dashboard_after_sweep, remove_account, settings,
              lock_and_unlock],
             [after_restart],
             credential_run]
    for run, names in enumerate(steps, start=1):
        finish = None
        if callable(names):
            print("step", names.__name__, flush=True)
            try:
                names, finish = names()
            except Exception as err:
                print("FAILED in %s: %s" % (names.__name__, err))
                return 1
        log = os.path.join(OUT, "run-%d.log" % run)
        d = Driver(APP, log)
        page = None  # when the page started: within one run it never starts again
        try:
            for step in names:
                print("step", step.__name__, flush=True)
                step(d)
                started = d.script("return performance.timeOrigin;")
                page = page or started
                if started != page:
                    raise RuntimeError("the page was loaded again during the step")
        except Exception as err:
            print("FAILED in %s: %s" % (step.__name__, err))
            # The session may be gone: WebKitWebDriver ends it shortly after the page's
            # process crashes, while the window loads the interface again.
            try:
                d.shot("failure-%s" % step.__name__)
                # When the page started, to tell a reloaded page from one that never went.
                print("page %s, loaded %.0f ms before the failure" % tuple(d.script(
                    "return [location.href, performance.now()];")))
            except Exception as gone:
                print("no screenshot: %s" % gone)
            d.close()  # the program ends, and its log is complete
            # The program's own warnings (a page process that ended, a refused navigation).
            with open(log, errors="replace") as lines:
                for line in [x for x in lines if "[warning]" in x or "[error]" in x][-10:]:
                    print("program:", line.rstrip())
            return 1
        finally:
            d.close()
            if finish:
                finish()
    if measure.FAULTS:
        print("FAILED: %d measured fault(s):" % len(measure.FAULTS))
        for fault in measure.FAULTS:
            print("  " + fault)
        return 1
    print("all steps passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
