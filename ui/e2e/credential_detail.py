"""End-to-end steps of one credential's detail page, on the credential the credential steps
provisioned in moto: the header and cards, the access verification, CloudTrail activity seeded
in the project's fake (an anomaly among it), a rotation through its five steps, the two-slot
rule, the four export formats (copied and saved), a widening permission change, the details,
and the deletion of the IAM user.

Every wait is for a condition (an element, a text, the clipboard, moto's answer); the only
pause is the one before a screenshot that lets colours finish fading.
Standard library only; the AWS CLI (Debian's) looks at moto as the admin.
"""
import datetime
import functools
import json
import os
import shutil
import subprocess
import tempfile
import time

import measure

CONFIRM = "//*[@role='alertdialog']"
DIALOG = "//*[@role='dialog']"
TOAST = "//*[@data-sonner-toast]"
EXPORT_FORMATS = ["Laravel .env", "AWS CLI", "JSON", "Shell"]


def button(label, scope=""):
    return "%s//button[normalize-space()='%s']" % (scope, label)


def said(t, scope=""):
    return "%s//*[normalize-space(text())='%s']" % (scope, t)


def card(title):
    """A card of the page by its title (the title's own text, icons aside)."""
    return "//*[contains(@class, 'bg-card')][.//*[contains(@class, 'font-semibold')][normalize-space()='%s']]" % title


def key_card(access_key_id):
    """A key's card by its id, shown or masked as the page first shows it."""
    masked = access_key_id[:4] + "•" * (len(access_key_id) - 8) + access_key_id[-4:]
    return ("//*[@data-testid='key-card'][.//*[@data-testid='access-key-id'][normalize-space()='%s' or "
            "normalize-space()='%s']]" % (access_key_id, masked))


def text_of(d, xpath, timeout=10):
    # The DOM's text: WebDriver's rendered text leaves out what the page marks unselectable.
    return d.s("GET", "/element/%s/property/textContent" % d.find(xpath, timeout)) or ""


def count(d, xpath):
    return len(d.s("POST", "/elements", {"using": "xpath", "value": xpath}))


def settled_shot(d, name, show=None):
    """A picture of the window, scrolled to `show` first when given."""
    if show:
        d.script("arguments[0].scrollIntoView({block: 'center'});", d.find(show))
    # Cards and buttons fade their colours; let them finish before the picture.
    time.sleep(0.4)
    d.shot(name)


def dismiss_toasts(d):
    # With its close button, from the page: a toast under the pointer never times out (hovering
    # holds it), and one over a control would take the click.
    d.script("document.querySelectorAll('[data-sonner-toast] [data-close-button]').forEach((b) => b.click());")


def press(d, xpath, timeout=20):
    """Clicks once the element is there and enabled, with no toast left to cover it."""
    dismiss_toasts(d)
    end = time.time() + timeout
    while not d.enabled(xpath):
        if time.time() > end:
            raise RuntimeError("stays disabled: " + xpath)
        time.sleep(0.15)
    d.click(xpath, max(1, end - time.time()))


def pick(d, item):
    """Chooses a menu item and waits for the menu to be gone: as it goes, the menu hands the focus
    back to its button, and keys typed into the dialog the item opened before then are lost."""
    press(d, "//*[@role='menuitem'][normalize-space()='%s']" % item)
    d.gone("//*[@role='menu']")


def wait(condition, message, timeout=20):
    end = time.time() + timeout
    while True:
        try:
            got = condition()
        except RuntimeError:
            got = None
        if got:
            return got
        if time.time() > end:
            raise RuntimeError(message)
        time.sleep(0.15)


def within(condition, seconds):
    """Whether the condition holds within the time; False once it has passed without."""
    end = time.time() + seconds
    while not condition():
        if time.time() > end:
            return False
        time.sleep(0.15)
    return True


def tick(d, label_start, scope=""):
    """Ticks the check box of the label that starts with `label_start`; waits until it shows ticked."""
    box = "%s//label[starts-with(normalize-space(), '%s')]//button[@role='checkbox']" % (scope, label_start)
    press(d, box)
    d.find(box + "[@aria-checked='true']")


def confirm(d, title, label, typed=None):
    """Answers the open confirmation: checks its title, types the text it asks for, confirms."""
    d.find(CONFIRM + said(title))
    action = button(label, CONFIRM)
    if typed is not None:
        assert not d.enabled(action), "%s enabled before %r was typed" % (label, typed)
        measure.focused(d, CONFIRM + "//input", "the field to type %s" % typed)
        d.type(CONFIRM + "//input", typed)
    press(d, action)
    d.gone(CONFIRM, 30)


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return out.stdout if out.returncode == 0 else None


def toast_gone(d, message):
    """Waits for the toast with this message and closes it (it would cover the next control, or be
    taken for the next toast of the same text)."""
    shown = "%s[.//*[normalize-space()='%s']]" % (TOAST, message)
    d.script("arguments[0].querySelector('[data-close-button]').click();", d.find(shown, 60))
    d.gone(shown, 10)


class DetailSteps:
    """The detail page's steps, in order, on the credential `name` whose first key is `key_id`."""

    def __init__(self, bed, name, key_of, bucket, other_bucket, workspace):
        self.bed, self.name, self.key_of = bed, name, key_of
        self.bucket, self.other_bucket, self.workspace = bucket, other_bucket, workspace
        self.key_id = None
        self.user_name = None
        self.new_key = None
        self.new_secret = None

    def steps(self):
        """The steps; they are left out when the earlier steps provisioned no credential."""
        def when_provisioned(step):
            @functools.wraps(step)
            def run(d):
                self.key_id = self.key_of()
                if self.key_id:
                    step(d)
            return run
        return [when_provisioned(s) for s in [
            self.header_and_cards, self.activity, self.verify, self.cloudtrail, self.rotate, self.two_slots, self.export,
            self.edit_permissions, self.edit_details, self.delete_user, self.next_page_at_top]]

    # ---- the page ------------------------------------------------------------------------

    def header_and_cards(self, d):
        d.find("//*[@data-testid='credential-detail']//h1[normalize-space()='%s']" % self.name, 30)
        header = "//*[@data-testid='credential-detail']"
        for badge in ["Active in AWS", "In sync", "development"]:
            d.find("%s//p//*[normalize-space()='%s']" % (header, badge))
        d.find(said("At least one access key is active and its secret is stored locally.", header))
        for title in ["Overview", "Scope", "Access keys", "Policy"]:
            d.find(card(title))
        d.find("//*[@data-testid='verify-card']//*[normalize-space()='Verify access']")
        overview = card("Overview")
        d.find(overview + "//dd[normalize-space()='%s']" % self.workspace)
        d.find(overview + "//dd[normalize-space()='platform-team']")
        self.user_name = text_of(d, overview + "//dt[normalize-space()='IAM user']/following-sibling::dd[1]")
        self.user_name = self.user_name.rsplit("/", 1)[-1]
        assert self.user_name.startswith("cvn-%s-" % self.name), self.user_name
        d.find(card("Scope") + "//*[contains(normalize-space(), 'prefixes: uploads/')]")
        d.find(key_card(self.key_id) + "//*[normalize-space()='Active']")
        # The policy's two views: the stored document, then what it allows.
        d.find(card("Policy") + "//pre[contains(., 'arn:aws:s3:::%s')]" % self.bucket)
        press(d, card("Policy") + "//button[@role='tab'][normalize-space()='Capabilities']")
        d.find(card("Policy") + "//*[@role='tabpanel']//li")
        press(d, card("Policy") + "//button[@role='tab'][normalize-space()='JSON']")
        d.find(card("Policy") + "//pre")
        settled_shot(d, "22-detail", "//*[@data-testid='credential-detail']//h1")
        # The ARNs, which users copy into other tools, show whole, going on to a new line only
        # after a "/" or a ":".
        arns = [(label, overview + "//dt[normalize-space()='%s']/following-sibling::dd[1]" % dt)
                for label, dt in [("IAM user ARN", "IAM user"), ("policy ARN", "Policy")]]
        measure.values_fit(d, "credential-overview", arns, show=overview, breaks_after="/:")
        # The account's 12-digit id shows whole at both sizes (its name may be cut), and nothing on
        # the page is cut without its full text on hover.
        account_id = [("AWS account id", overview + "//dd[@data-testid='account-field']/span[last()]")]
        measure.page_fits(d, "credential-page", "[data-testid='credential-detail']", show=overview,
                          whole={1280: account_id, 960: account_id})

    def activity(self, d):
        """The activity log after the provisioning: what an event acted on (the program's own IAM
        user, policy ARN, access key) shows whole at the default size, an ARN going on to a new
        line only after a "/" or a ":"; at both sizes the list stays within the page and every
        text it cuts (the workspace and account, the targets at the smallest size) keeps its full
        text on hover."""
        d.chord("\ue009", "6")
        d.find("//h1[normalize-space()='Activity']")
        rows = "//*[@data-testid='event-row']"
        acted_on = "%s[.//*[%s]]//*[@data-testid='event-target']/*" % (rows, " or ".join(
            "starts-with(normalize-space(text()), '%s')" % prefix
            for prefix in ("iam_user.", "iam_policy.", "access_key.", "credential.")))
        d.find(acted_on)
        d.find("%s//*[@data-testid='event-target'][starts-with(normalize-space(), 'arn:aws:iam::')]" % rows)
        targets = [("target %d" % n, "(%s)[%d]" % (acted_on, n)) for n in range(1, count(d, acted_on) + 1)]
        measure.page_fits(d, "activity", "[data-testid='event-row']", whole={1280: targets}, breaks_after="/:")
        settled_shot(d, "22-activity")
        # Back to the credential's page for the steps that follow.
        d.chord("\ue009", "5")
        row = "//tr[@data-testid='credential-row'][contains(., '%s')]" % self.name
        press(d, row + "/td[1]")
        d.find("//*[@data-testid='credential-detail']//h1[normalize-space()='%s']" % self.name, 30)

    def verify(self, d):
        verify = "//*[@data-testid='verify-card']"
        press(d, button("Run checks", verify))
        table = verify + "//table[@data-testid='lint-table']"
        d.find(table, 90)
        rows = table + "/tbody/tr"
        # Both kinds: the IAM simulation through the fake, the signed read-only requests to moto.
        for kind in ["simulated", "live"]:
            d.find("%s[td[2][normalize-space()='%s']]" % (rows, kind))
        counts = {}
        for label, badge in [("Pass", "passed"), ("Fail", "failed"), ("Warning", "warnings"), ("Skipped", "skipped")]:
            shown = count(d, "%s[td[1][normalize-space()='%s']]" % (rows, label))
            d.find("%s//*[normalize-space()='%d %s']" % (verify, shown, badge))
            counts[badge] = shown
        assert counts["passed"] > 0, counts
        for row in d.s("POST", "/elements", {"using": "xpath", "value": rows + "[td[1][normalize-space()!='Pass']]"}):
            shown = d.s("GET", "/element/%s/property/textContent" % next(iter(row.values())))
            print("  not passed:", shown, flush=True)
        said_toast = ("%d check(s) failed" % counts["failed"]) if counts["failed"] else (
            "%d check(s) passed" % counts["passed"])
        d.find("%s[.//*[normalize-space()='%s']]" % (TOAST, said_toast))
        d.find(verify + "//*[starts-with(normalize-space(), 'checked ')]")
        settled_shot(d, "23-detail-verify", table)

    def cloudtrail(self, d):
        now = time.time()
        self.bed.control({"events": {"us-east-1": [
            trail_event("e2e-ok", now - 3600, self.key_id, "ListBuckets", "198.51.100.7"),
            trail_event("e2e-denied", now - 1800, self.key_id, "DeleteBucket", "198.51.100.7", "AccessDenied"),
        ]}})
        panel = key_card(self.key_id) + "//*[@data-testid='trail-panel']"
        press(d, button("Load from CloudTrail", panel))
        table = panel + "//table[@data-testid='trail-table']"
        d.find(table, 60)
        # The failed call is the anomaly of a first fetch: flagged, and shown as its error badge only.
        d.find(panel + "//*[normalize-space()='1 event(s) flagged']")
        denied = "%s//tr[.//*[normalize-space()='DeleteBucket']]" % table
        d.find(denied + "/td[5]//*[normalize-space()='AccessDenied']")
        assert "Failed call" not in text_of(d, denied), "the failed-call anomaly is listed as text"
        d.find("%s//tr[.//*[normalize-space()='ListBuckets']]/td[5]//*[normalize-space()='ok']" % table)
        d.find("%s//*[contains(normalize-space(), '· 2 events in 90 days · 1 IP(s), 1 region(s) · fetched ')]"
               % panel)
        settled_shot(d, "24-detail-cloudtrail", table)
        # The next fetch measures against the first one: a new address is flagged by name.
        self.bed.control({"events": {"us-east-1": [
            trail_event("e2e-new-ip", now - 60, self.key_id, "GetCallerIdentity", "203.0.113.9"),
        ]}})
        press(d, button("Refresh", panel))
        d.find("%s//tr[.//*[normalize-space()='GetCallerIdentity']]//*[normalize-space()='First call seen from "
               "this IP']" % table, 60)
        d.find(panel + "//*[normalize-space()='1 event(s) flagged']")
        settled_shot(d, "25-detail-cloudtrail-refresh", table)

    # ---- keys ----------------------------------------------------------------------------

    def rotate(self, d):
        press(d, button("Rotate key"))
        d.find(DIALOG + said("Rotate access key"))
        measure.dialog_sharp(d, "rotate")
        step = DIALOG + "//li[@aria-current='step'][normalize-space()='%s']"
        d.find(step % "1Inspect")
        d.find(DIALOG + said("A slot is free. The next step creates a second key while the current one keeps working."),
               30)
        d.find("%s//*[@data-testid='rotation-keys']//span[normalize-space()='%s']" % (DIALOG, self.key_id))
        press(d, button("Continue", DIALOG))
        d.find(step % "2Create")
        press(d, button("Create replacement key", DIALOG))
        d.find(step % "3Distribute", 60)
        d.find("%s[.//*[normalize-space()='Replacement key created and stored']]" % TOAST)
        # The step asks for the slots again: the list above the new key is a placeholder until
        # the answer comes, and a click while it grows lands where the button was.
        d.find("%s//*[@data-testid='rotation-keys']//span[.//*[normalize-space()='new']]" % DIALOG, 30)
        press(d, DIALOG + "//button[@aria-label='Show']")
        self.new_key = wait(lambda: (lambda k: k if "•" not in k and len(k) >= 16 else None)(
            text_of(d, DIALOG + "//*[@data-testid='access-key-id']")), "the new key id stays hidden")
        assert self.new_key != self.key_id
        d.find("%s//*[@data-testid='rotation-keys']//span[starts-with(normalize-space(), '%s')]"
               "[.//*[normalize-space()='new']]" % (DIALOG, self.new_key))
        press(d, DIALOG + "//button[@aria-label='Reveal secret']")
        self.new_secret = wait(lambda: (lambda s: s if "•" not in s and len(s) == 40 else None)(
            text_of(d, DIALOG + "//*[@data-testid='secret']")), "the new secret stays hidden", 30)
        # The key works in moto as itself.
        who = self.bed.aws("sts", "get-caller-identity", key_id=self.new_key, secret=self.new_secret)
        assert who["Arn"].endswith("/" + self.user_name), who
        assert not d.enabled(button("Continue", DIALOG)), "Continue enabled before the applications were updated"
        tick(d, "I have updated every application", DIALOG)
        settled_shot(d, "26-rotate-distribute")
        press(d, button("Continue", DIALOG))
        d.find(step % "4Verify")
        press(d, button("Test new key", DIALOG))
        result = DIALOG + "//*[@data-testid='key-test-result']"
        d.find(result, 90)
        assert self.user_name in text_of(d, result), text_of(d, result)
        press(d, button("Continue to retire old key", DIALOG))
        d.find(step % "5Retire")
        d.find(DIALOG + said("Retire the old key"))
        old_row = "%s//*[@data-testid='rotation-keys']/div[.//span[normalize-space()='%s']]" % (DIALOG, self.key_id)
        new_row = "%s//*[@data-testid='rotation-keys']/div[.//span[starts-with(normalize-space(), '%s')]]" % (
            DIALOG, self.new_key)
        assert count(d, new_row + "//button") == 0, "the new key offers retire actions"
        press(d, button("Deactivate", old_row))
        confirm(d, "Deactivate the old key?", "Deactivate")
        d.find(old_row + "//*[normalize-space()='Inactive']", 30)
        d.find(DIALOG + "//p[normalize-space()='Old keys are no longer active.']", 30)
        d.gone(button("Deactivate", old_row))
        settled_shot(d, "27-rotate-retire")
        press(d, button("Delete", old_row))
        confirm(d, "Permanently delete the old key?", "Delete key", typed="DELETE")
        d.find("%s[.//*[normalize-space()='Old key deleted']]" % TOAST)
        d.gone(old_row, 30)
        press(d, button("Done", DIALOG))
        d.gone(DIALOG)
        # The page shows the old key deleted (faded, no actions) and the new one active.
        d.find(key_card(self.key_id) + "//*[normalize-space()='Deleted']", 30)
        assert count(d, key_card(self.key_id) + "//button[normalize-space()='Export']") == 0
        d.find(key_card(self.new_key) + "//*[normalize-space()='Active']")
        keys = self.bed.aws("iam", "list-access-keys", "--user-name", self.user_name)["AccessKeyMetadata"]
        assert [k["AccessKeyId"] for k in keys] == [self.new_key], keys
        settled_shot(d, "28-rotated")

    def two_slots(self, d):
        # A second key made outside the app fills both slots: the rotation cannot start.
        outside = self.bed.aws("iam", "create-access-key", "--user-name", self.user_name)["AccessKey"]["AccessKeyId"]
        press(d, button("Rotate key"))
        d.find(DIALOG + said("Both key slots are in use"), 30)
        d.find("%s//*[@data-testid='rotation-keys']//span[normalize-space()='%s']" % (DIALOG, outside))
        d.find("%s//*[@data-testid='rotation-keys']/div[.//span[normalize-space()='%s']]"
               "//*[contains(normalize-space(), 'secret not stored locally')]" % (DIALOG, outside))
        assert not d.enabled(button("Continue", DIALOG)), "the rotation continues with both slots in use"
        settled_shot(d, "29-rotate-both-slots")
        press(d, button("Close", DIALOG))
        d.gone(DIALOG)
        # Refreshed from AWS, the page lists the outside key; deleting it there frees the slot.
        press(d, button("Refresh from AWS"))
        toast_gone(d, "State refreshed from AWS")
        outside_card = key_card(outside)
        d.find(outside_card + "//*[normalize-space()='created outside the app']", 30)
        press(d, button("Delete", outside_card))
        confirm(d, "Permanently delete this access key?", "Delete key", typed="DELETE")
        toast_gone(d, "Key deleted")
        d.find(outside_card + "//*[normalize-space()='Deleted']", 30)
        press(d, button("Rotate key"))
        d.find(DIALOG + said("A slot is free. The next step creates a second key while the current one keeps working."),
               30)
        press(d, button("Close", DIALOG))
        d.gone(DIALOG)

    def export(self, d):
        press(d, button("Export", key_card(self.new_key)))
        d.find(DIALOG + said("Export credentials"))
        measure.dialog_sharp(d, "export")
        d.find("%s//*[normalize-space()='For %s, key %s. Copying to the clipboard is preferred over writing files.']"
               % (DIALOG, self.name, self.new_key))
        for n, label in enumerate(EXPORT_FORMATS):
            tab = "%s//button[@role='tab'][normalize-space()='%s']" % (DIALOG, label)
            press(d, tab)
            d.find(tab + "[@aria-selected='true']")
            # A new format drops the previous preview: the plaintext shows only when asked for.
            d.find(DIALOG + said("The export contains the plaintext secret. Reveal it only when needed."))
            press(d, button("Reveal preview", DIALOG))
            preview = text_of(d, DIALOG + "//pre", 30)
            assert self.new_key in preview and self.new_secret in preview, "%s export: %r" % (label, preview[:80])
            settled_shot(d, "30-export-%d" % (n + 1))
            press(d, button("Copy to clipboard", DIALOG))
            # Checked at once: the program clears the clipboard 30 s after the copy.
            wait(lambda: clipboard() == preview, "the clipboard does not hold the %s export" % label)
            if n == 0:
                # A second copy at once: two toasts on screen, each readable, neither over the other.
                copy = button("Copy to clipboard", DIALOG)
                wait(lambda: d.enabled(copy), "Copy to clipboard stays busy")
                d.click(copy)
                measure.toasts_apart(d, 2, "30-export-two-toasts")
                dismiss_toasts(d)
                d.gone(TOAST, 10)
                continue
            toast_gone(d, "Copied. Clipboard clears in 30s.")
        self.save(d, preview)
        press(d, button("Close", DIALOG))
        d.gone(DIALOG)

    def save(self, d, preview):
        """Saves the last format through the desktop's save dialog, typed into with xdotool."""
        folder = tempfile.mkdtemp(prefix="orvane-e2e-export-")
        try:
            self.save_into(d, preview, os.path.join(folder, "exported.sh"))
        finally:
            shutil.rmtree(folder)

    def save_into(self, d, preview, target):
        press(d, button("Save as file…", DIALOG))
        window = wait(lambda: xdotool("search", "--onlyvisible", "--name", "^Save plaintext export$"),
                      "the save dialog did not open").split()[0]
        # The name field has the focus and takes a whole path. Keys sent while the dialog is
        # still settling can be lost: while it stays open without the file, the path is typed again.
        end = time.time() + 60
        while not os.path.exists(target):
            if time.time() > end:
                raise RuntimeError("the save dialog did not write %s" % target)
            if xdotool("search", "--onlyvisible", "--name", "^Save plaintext export$"):
                xdotool("windowfocus", "--sync", window)
                xdotool("key", "--window", window, "ctrl+a")
                xdotool("type", "--window", window, "--delay", "20", target)
                xdotool("key", "--window", window, "Return")
            within(lambda: os.path.exists(target), 10)
        toast = "%s[.//*[normalize-space()='Plaintext file saved']]" % TOAST
        d.find(toast + "//*[normalize-space()='%s']" % target, 30)
        assert os.stat(target).st_mode & 0o777 == 0o600, oct(os.stat(target).st_mode)
        with open(target) as f:
            assert f.read() == preview, "the saved file differs from the preview"
        settled_shot(d, "31-export-saved")
        toast_gone(d, "Plaintext file saved")

    # ---- changes -------------------------------------------------------------------------

    def edit_permissions(self, d):
        press(d, button("Edit permissions"))
        d.find(DIALOG + said("Edit permissions"))
        d.type(DIALOG + "//input[@placeholder='Bucket name']", self.other_bucket)
        press(d, button("Add bucket", DIALOG))
        d.find("%s//*[@data-testid='bucket-box'][contains(., '%s')]" % (DIALOG, self.other_bucket))
        press(d, button("Review change", DIALOG))
        review = DIALOG + "//*[@data-testid='permissions-review']"
        d.find(review, 60)
        d.find(review + "//*[normalize-space()='Expands access']/following-sibling::ul/li")
        d.find(review + "//pre[contains(., 'arn:aws:s3:::%s')]" % self.other_bucket)
        apply = button("Apply to AWS", DIALOG)
        # The widening gate: nothing applies until the acknowledgement is ticked.
        assert not d.enabled(apply), "Apply enabled before the widening was acknowledged"
        settled_shot(d, "32-permissions-widening", review + "//label[starts-with(normalize-space(), 'I understand')]")
        tick(d, "I understand this change expands", review)
        press(d, apply)
        toast_gone(d, "Policy updated. IAM changes can take a few seconds to propagate.")
        d.gone(DIALOG)
        d.find(card("Policy") + "//pre[contains(., 'arn:aws:s3:::%s')]" % self.other_bucket, 30)
        d.find("%s//*[contains(@class, 'font-mono')][normalize-space()='%s']" % (card("Scope"), self.other_bucket))
        d.find("//*[@data-testid='credential-detail']//p//*[normalize-space()='In sync']")
        # moto holds the widened document as the policy's default version.
        arn = text_of(d, card("Overview") + "//dt[normalize-space()='Policy']/following-sibling::dd[1]")
        version = self.bed.aws("iam", "get-policy", "--policy-arn", arn)["Policy"]["DefaultVersionId"]
        document = self.bed.aws("iam", "get-policy-version", "--policy-arn", arn, "--version-id", version)
        assert "arn:aws:s3:::%s" % self.other_bucket in str(document), document
        settled_shot(d, "33-permissions-applied")

    def edit_details(self, d):
        new_name = self.name + "-renamed"
        press(d, "//button[@aria-label='More actions']")
        pick(d, "Edit details")
        d.find(DIALOG + said("Edit details"))
        d.clear("//input[@id='details-name']")
        d.type("//input[@id='details-name']", new_name)
        d.type("//textarea[@id='details-description']", "Uploads of the end-to-end run")
        due = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=10)).date().isoformat()
        # The date field is set the way the page reads it: typed dates depend on the engine's
        # locale-formatted segments.
        d.script("const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                 "set.call(arguments[0], '%s');"
                 "arguments[0].dispatchEvent(new Event('input', {bubbles: true}));" % due,
                 d.find("//input[@id='details-rotationDate']"))
        d.wait_for_value("//input[@id='details-rotationDate']", due)
        settled_shot(d, "34-details-dialog")
        press(d, button("Save", DIALOG))
        d.gone(DIALOG, 30)
        self.name = new_name
        d.find("//*[@data-testid='credential-detail']//h1[normalize-space()='%s']" % new_name, 30)
        overview = card("Overview")
        d.find(overview + "//dd[normalize-space()='Uploads of the end-to-end run']")
        d.find(overview + "//dt[normalize-space()='Rotation due']/following-sibling::dd[1][normalize-space()!='no "
               "reminder']")
        # Due within two weeks with an active key: the reminder shows above the cards.
        d.find("//*[normalize-space()='Rotation is due in 10 days.']")
        settled_shot(d, "35-details-saved")

    def delete_user(self, d):
        press(d, "//button[@aria-label='More actions']")
        pick(d, "Delete IAM user from AWS")
        d.find("%s//*[starts-with(normalize-space(text()), 'Delete IAM user')][normalize-space()='Delete IAM user %s']"
               % (DIALOG, self.user_name))
        plan = DIALOG + "//*[@data-testid='deletion-plan']"
        d.find(plan + "//li[normalize-space()='1 access key(s) — will be permanently deleted']", 60)
        action = button("Delete from AWS", DIALOG)
        name_field = "%s//input[@placeholder='%s']" % (DIALOG, self.user_name)
        measure.focused(d, name_field, "the IAM user name field")
        d.type(name_field, self.user_name.upper())
        assert not d.enabled(action), "Delete enabled on the name in another letter case"
        d.clear(name_field)
        d.type(name_field, self.user_name)
        settled_shot(d, "36-delete-user")
        press(d, action)
        d.find("%s[.//*[normalize-space()='IAM user deleted']]" % TOAST, 90)
        d.gone(DIALOG, 30)
        # The local record stays: the page now shows the credential as gone from AWS.
        header = "//*[@data-testid='credential-detail']"
        d.find("%s//p//*[normalize-space()='Deleted in AWS']" % header, 30)
        d.find(key_card(self.new_key) + "//*[normalize-space()='Deleted']")
        assert count(d, "//*[@data-testid='trail-panel']") == 0, "a deleted key keeps its CloudTrail panel"
        # Gone from AWS: neither deleting nor cleaning up is offered any more, forgetting still is.
        press(d, "//button[@aria-label='More actions']")
        d.find("//*[@role='menuitem'][normalize-space()='Remove local record only']")
        assert count(d, "//*[@role='menuitem'][contains(., 'Delete IAM user') or contains(., 'Clean up')]") == 0
        d.chord("\ue00c")
        d.gone("//*[@role='menu']")
        users = [u["UserName"] for u in self.bed.aws("iam", "list-users")["Users"]]
        assert self.user_name not in users, users
        settled_shot(d, "37-user-deleted")

    def next_page_at_top(self, d):
        """A page opens at its top, whatever the page before was scrolled to."""
        main = d.find("//main")
        d.script("arguments[0].scrollTop = arguments[0].scrollHeight;", main)
        wait(lambda: d.script("return arguments[0].scrollTop;", main) > 200, "the detail page does not scroll")
        d.chord("\ue009", "1")
        d.find("//h1[normalize-space()='Dashboard']")
        measure.page_at_top(d, "dashboard")
        # The recent activity holds the policy's ARN as a target: the card stays within the page
        # at the smallest window and every event's time shows whole.
        activity = card("Recent activity")
        d.find(activity + "//*[starts-with(normalize-space(), 'arn:aws:iam::')]")
        # Each event's row: what happened and to what at the left, its time at the right.
        when = activity + "//div[contains(concat(' ', @class, ' '), ' justify-between ')]/div[2]"
        shown = count(d, when)
        assert shown > 0, "no events in the recent activity"
        measure.page_fits(d, "dashboard", "[data-testid='dashboard-card']", whole={
            960: [("time of event %d" % n, "(%s)[%d]" % (when, n)) for n in range(1, shown + 1)]}, show=activity)


def trail_event(event_id, when, key_id, name, ip, error=None):
    """A LookupEvents entry as CloudTrail sends it."""
    detail = {"awsRegion": "us-east-1", "sourceIPAddress": ip, "userAgent": "aws-cli/2 e2e"}
    if error:
        detail["errorCode"] = error
    return {"EventId": event_id, "EventName": name, "ReadOnly": "true", "AccessKeyId": key_id, "EventTime": when,
            "EventSource": "s3.amazonaws.com", "CloudTrailEvent": json.dumps(detail)}


def xdotool(*args):
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    return out.stdout.strip() if out.returncode == 0 else ""
