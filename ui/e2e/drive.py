"""Drives the interface in the real application window over WebKitWebDriver.

Run through run.sh, which gives it a display, a session bus and a fresh data directory:
    ui/e2e/run.sh path/to/orvane [output-dir]
Uses only the Python standard library. Each step saves a screenshot to the output directory.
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

import credentials

APP, OUT = sys.argv[1], sys.argv[2]
PASSWORD = "correct horse battery staple"
NEW_PASSWORD = PASSWORD + " two"
CTRL, SHIFT, ENTER = "\ue009", "\ue008", "\ue007"
NULL_KEY, BACKSPACE = "\ue000", "\ue003"


class Driver:
    def __init__(self, app):
        sock = socket.socket()
        sock.bind(("127.0.0.1", 0))
        self.base = "http://127.0.0.1:%d" % sock.getsockname()[1]
        port = sock.getsockname()[1]
        sock.close()
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
            if not self.s("POST", "/elements", {"using": "xpath", "value": xpath}):
                return
            time.sleep(0.15)
        raise RuntimeError("still shown: " + xpath)

    def click(self, xpath):
        self.s("POST", "/element/%s/click" % self.find(xpath), {})

    def type(self, xpath, text):
        self.s("POST", "/element/%s/value" % self.find(xpath), {"text": text})

    def clear(self, xpath):
        # Select all and delete, as a user would: WebDriver's own clear sends no input event, so
        # a controlled field would put its old value back on the next render.
        self.type(xpath, CTRL + "a" + NULL_KEY + BACKSPACE)

    def enabled(self, xpath):
        return self.s("GET", "/element/%s/enabled" % self.find(xpath))

    def chord(self, *keys):
        actions = [{"type": "keyDown", "value": k} for k in keys] + [{"type": "keyUp", "value": k} for k in reversed(keys)]
        self.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})

    def shot(self, name):
        with open(os.path.join(OUT, name + ".png"), "wb") as f:
            f.write(base64.b64decode(self.s("GET", "/screenshot")))

    def close(self):
        try:
            self.s("DELETE", "")
        except Exception:
            pass
        self.proc.terminate()
        self.proc.wait()


def button(label):
    return "//button[normalize-space()='%s']" % label


def text(t):
    return "//*[normalize-space(text())='%s']" % t


def field(label, scope=""):
    return "%s//input[@id=//label[normalize-space()='%s']/@for]" % (scope, label)


def heading(title):
    return "//h1[normalize-space()='%s']" % title


def choose(d, label, option):
    d.click("//button[@role='combobox'][@aria-label='%s']" % label)
    d.click("//*[@role='option'][normalize-space()='%s']" % option)


def first_run(d):
    d.find(text("Welcome to Orvane"), 30)
    d.shot("01-setup")
    d.click(button("Create master password"))
    d.click("//button[@role='checkbox']")
    # Twelve characters but a weak score: the program's verdict keeps the button disabled.
    weak = "aaaaaaaaaaaa"
    d.type(field("Master password"), weak)
    d.type(field("Confirm password"), weak)
    d.find("//*[@data-testid='strength-meter']//strong")  # the program's label
    time.sleep(0.5)
    assert not d.enabled(button("Create vault")), "Create vault enabled for a weak password"
    d.clear(field("Master password"))
    d.clear(field("Confirm password"))
    d.type(field("Master password"), PASSWORD)
    d.type(field("Confirm password"), PASSWORD)
    d.find("//*[@data-testid='strength-meter']//strong[normalize-space()='Strong.' or normalize-space()='Good.']")
    time.sleep(0.3)
    assert d.enabled(button("Create vault")), "Create vault stays disabled"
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
    d.click("//*[@role='menuitem'][contains(., 'Edit')]")
    d.clear("//input[@placeholder='Acme Production']")
    d.type("//input[@placeholder='Acme Production']", "Acme Staging")
    d.click(button("Save"))
    d.find(text("Acme Staging"))
    d.gone("//*[@role='dialog']")
    d.click("//button[@aria-label='Workspace actions']")
    d.click("//*[@role='menuitem'][contains(., 'Delete')]")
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
    d.shot("06-activity")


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
    time.sleep(0.3)
    d.click(button("Change password"))
    d.find(text("Master password changed. Existing secrets remain readable."), 30)


def lock_and_unlock(d):
    d.chord(CTRL, SHIFT, "L")
    d.find(text("The vault was locked."))
    d.type("//input[@type='password']", "wrong password" + ENTER)
    d.find(text("Incorrect master password."), 30)
    d.shot("08-unlock-wrong")
    d.clear("//input[@type='password']")
    d.type("//input[@type='password']", NEW_PASSWORD + ENTER)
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


def main():
    os.makedirs(OUT, exist_ok=True)
    steps = [[first_run, workspaces, activity, settings, lock_and_unlock], [after_restart], credential_run]
    for run, names in enumerate(steps, start=1):
        finish = None
        if callable(names):
            print("step", names.__name__, flush=True)
            try:
                names, finish = names()
            except Exception as err:
                print("FAILED in %s: %s" % (names.__name__, err))
                return 1
        d = Driver(APP)
        try:
            for step in names:
                print("step", step.__name__, flush=True)
                step(d)
        except Exception as err:
            d.shot("failure-%s" % step.__name__)
            print("FAILED in %s: %s" % (step.__name__, err))
            return 1
        finally:
            d.close()
            if finish:
                finish()
    print("all steps passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
