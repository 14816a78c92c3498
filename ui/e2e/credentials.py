"""End-to-end steps of the credential screens: a scoped credential generated in moto through the
new-credential wizard, its key revealed and copied, then found in the credentials list.

The AWS side is moto (IAM, STS, S3, signatures checked) behind the project's fake
(tests/support/aws_fake.py), which serves the permission simulation moto lacks. The account is
connected through the command driver on the same data directory before the window opens.
Standard library only; the AWS CLI (Debian's) bootstraps moto's admin user and buckets.
"""
import json
import os
import socket
import subprocess
import time
import urllib.request

import credential_detail
import measure

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUCKET = "e2e-media"
OTHER_BUCKET = "e2e-logs"
# A credential name of 32 characters: the list shows it whole at both window sizes, and its IAM
# user name (43 characters) whole at the default size.
NAME = "billing-exports-reader-eu-west-1"
# The workspace and account as a team names them. Under the name the list shows "Team Atlas
# Production · Platform team sandbox 01", whole at the default size and cut (with its full text
# on hover) before the table would scroll sideways at the smallest.
WORKSPACE = "Team Atlas Production"
ACCOUNT = "Platform team sandbox 01"
# The first requests moto serves unauthenticated make the admin user, its policy and its key.
BOOTSTRAP_REQUESTS = 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class AwsBed:
    """moto on a loopback port with an admin user and two buckets, and the fake in front of it."""

    def __init__(self):
        self.procs = []
        port = free_port()
        self.moto = "http://127.0.0.1:%d" % port
        env = dict(os.environ, INITIAL_NO_AUTH_ACTION_COUNT=str(BOOTSTRAP_REQUESTS),
                   AWS_ACCESS_KEY_ID="", AWS_SECRET_ACCESS_KEY="")
        self.procs.append(subprocess.Popen(["moto_server", "-H", "127.0.0.1", "-p", str(port)], env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(600):
            try:
                urllib.request.urlopen(self.moto + "/moto-api/", timeout=1)
                break
            except OSError:
                time.sleep(0.1)
        self.key_id, self.secret = "AKIDBOOTSTRAP", "bootstrap"
        self.aws("iam", "create-user", "--user-name", "e2e-admin")
        self.aws("iam", "put-user-policy", "--user-name", "e2e-admin", "--policy-name", "everything",
                 "--policy-document", '{"Version":"2012-10-17","Statement":[{"Effect":"Allow",'
                                      '"Action":"*","Resource":"*"}]}')
        key = self.aws("iam", "create-access-key", "--user-name", "e2e-admin")["AccessKey"]
        self.key_id, self.secret = key["AccessKeyId"], key["SecretAccessKey"]
        for bucket in (BUCKET, OTHER_BUCKET):
            self.aws("s3api", "create-bucket", "--bucket", bucket)

        fake = subprocess.Popen(["/usr/bin/python3", os.path.join(ROOT, "tests", "support", "aws_fake.py"),
                                 "--moto", self.moto], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.procs.append(fake)
        line = fake.stdout.readline().strip()
        if not line.startswith("PORT "):
            raise RuntimeError("the AWS fake did not start: %r" % line)
        self.fake = "http://127.0.0.1:" + line[5:]
        # The account's permission probe reads every action as allowed.
        self.control({"default_decision": "allowed"})

    def aws(self, *args, key_id=None, secret=None):
        env = dict(os.environ, AWS_ACCESS_KEY_ID=key_id or self.key_id,
                   AWS_SECRET_ACCESS_KEY=secret or self.secret, AWS_DEFAULT_REGION="us-east-1")
        env.pop("AWS_ENDPOINT_URL", None)
        out = subprocess.run(["/usr/bin/aws", *args, "--endpoint-url", self.moto, "--output", "json"],
                             env=env, capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise RuntimeError("aws %s: %s" % (" ".join(args[:2]), out.stderr.strip()[:300]))
        return json.loads(out.stdout) if out.stdout.strip() else None

    def control(self, settings):
        req = urllib.request.Request(self.fake + "/__control", data=json.dumps(settings).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
        urllib.request.urlopen(req, timeout=10).read()

    def app_environment(self):
        """Where the program sends its AWS requests: IAM and STS to the fake, S3 to moto."""
        return {"AWS_ENDPOINT_URL": self.fake, "AWS_ENDPOINT_URL_S3": self.moto, "AWS_MAX_ATTEMPTS": "2"}

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


class CommandDriver:
    """build/orvane-driver on the window's data directory: JSON lines in, JSON lines out."""

    def __init__(self, path):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        self.next_id = 0

    def call(self, cmd, args=None, timeout=60):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args or {}}) + "\n")
        self.proc.stdin.flush()
        end = time.time() + timeout
        while time.time() < end:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the command driver ended")
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                return answer
        raise RuntimeError("no answer to " + cmd)

    def ok(self, cmd, args=None):
        answer = self.call(cmd, args)
        if "ok" not in answer:
            raise RuntimeError("%s failed: %s" % (cmd, answer))
        return answer["ok"]

    def registered(self, cmd):
        # Without its argument the dispatcher refuses a known command before its body runs.
        err = self.call(cmd, {}).get("err")
        return err != "Command %s not found" % cmd

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(30)


def seed(driver_path, password, bed):
    """Connects the moto account; finds the buckets when discovery is in this build. Returns what
    the window steps need: the account's id and which of the commands they use are served."""
    d = CommandDriver(driver_path)
    try:
        d.ok("vault_unlock", {"password": password})
        settings = d.ok("settings_get")
        # The earlier run set the idle lock to a minute; AWS steps below may wait longer than that.
        d.ok("settings_update", {"settings": dict(settings, autoLockMinutes=15)})
        d.ok("workspace_create", {"input": {"name": WORKSPACE, "description": "", "color": "#3b82f6"}})
        workspace = next(w for w in d.ok("workspaces_list") if w["name"] == WORKSPACE)
        d.ok("account_create", {"input": {
            "workspaceId": workspace["id"], "displayName": ACCOUNT, "region": "us-east-1", "notes": None,
            "authMethod": {"type": "access_key", "accessKeyId": bed.key_id, "hasSessionToken": False},
            "secret": {"secretAccessKey": bed.secret, "sessionToken": None}, "connectOptions": None}})
        account = next(a for a in d.ok("accounts_list") if a["displayName"] == ACCOUNT)
        if account["status"] != "connected":
            raise RuntimeError("the moto account did not connect: %s" % account.get("statusMessage"))
        served = {cmd: d.registered(cmd) for cmd in ("credential_provision", "buckets_discover", "buckets_cached")}
        if served["buckets_discover"]:
            d.ok("buckets_discover", {"accountPk": account["id"]})
        return {"account": account["id"], "served": served}
    finally:
        d.close()


# ---- window steps --------------------------------------------------------------------------

def by_label(label):
    return "//button[@aria-label='%s']" % label


def button(label):
    return "//button[normalize-space()='%s']" % label


def settled_shot(d, name):
    # Cards and buttons fade their colours; let them finish before the picture.
    time.sleep(0.4)
    d.shot(name)


STEP_BAR = "//ol[li[@aria-current='step']]"


def current_step(d):
    return text_of(d, "//li[@aria-current='step']")


def continue_(d, step_name, shot):
    settled_shot(d, shot)
    xpath = button("Continue")
    end = time.time() + 30
    while not d.enabled(xpath):
        if time.time() > end:
            raise RuntimeError("Continue stays disabled on " + step_name)
        time.sleep(0.2)
    # A click can be lost while the page still scrolls after the last input, or land on a toast
    # that covers the footer for a few seconds; the step indicator tells whether it moved on,
    # and only then is the click given again.
    for _ in range(8):
        try:
            d.click(xpath)
        except RuntimeError:
            time.sleep(1)
            continue
        end = time.time() + 5
        while time.time() < end:
            if step_name not in current_step(d):
                return
            time.sleep(0.2)
    raise RuntimeError("Continue did not leave " + step_name)


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=10)
    return out.stdout if out.returncode == 0 else None


def wait_clipboard(expected, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if clipboard() == expected:
            return
        time.sleep(0.2)
    raise RuntimeError("the clipboard does not hold the copied value")


def text_of(d, xpath):
    # The DOM's text: WebDriver's rendered text leaves out what the page marks unselectable.
    return d.s("GET", "/element/%s/property/textContent" % d.find(xpath)) or ""


class CredentialSteps:
    """The window steps, in order; each saves screenshots of what it did."""

    def __init__(self, seeded, bed, password):
        self.seeded, self.bed, self.password = seeded, bed, password
        self.key_id = None
        self.from_buckets = False

    def unlock(self, d):
        d.find("//*[normalize-space(text())='Enter your master password to continue.']", 30)
        d.type("//input[@type='password']", self.password + "\ue007")
        d.find("//h1[normalize-space()='Dashboard']", 30)

    def open_wizard(self, d):
        d.chord("\ue009", "4")
        d.find("//h1[normalize-space()='S3 Buckets']")
        link = "//tr[.//td[normalize-space()='%s']]//a[contains(normalize-space(), 'Credentials')]" % BUCKET
        if self._wait_for(d, link, 15 if self.seeded["served"]["buckets_cached"] else 1):
            settled_shot(d, "10-buckets")
            d.click(link)
            self.from_buckets = True
        else:
            # The buckets screen of this build offers no link: the wizard opens from the list.
            print("note: no bucket link on the buckets screen; the wizard opens from the credentials list", flush=True)
            d.chord("\ue009", "5")
            d.find("//h1[normalize-space()='Credentials']")
            d.click("(//a[normalize-space()='Generate credentials'])[1]")
            self.from_buckets = False
        d.find("//h1[normalize-space()='Generate bucket-scoped credentials']")

    @staticmethod
    def _wait_for(d, xpath, timeout=10):
        try:
            d.find(xpath, timeout)
            return True
        except RuntimeError:
            return False

    def walk_steps(self, d):
        d.find("//*[@data-testid='account-summary'][contains(., '%s')]" % ACCOUNT, 20)
        # The step bar: at the smallest window no line of it begins with a connector.
        measure.steps_fit(d, STEP_BAR, "wizard-steps-account")
        continue_(d, "Account", "11-wizard-account")
        if self.seeded["served"]["buckets_discover"]:
            d.click(button("Discover"))
            d.find("//*[normalize-space(text())='Found 2 buckets']", 60)
            d.find("//*[@data-testid='bucket-chips']//button[contains(., '%s')]" % OTHER_BUCKET)
        if self.from_buckets:
            d.find("//*[@data-testid='bucket-box'][contains(., '%s')]" % BUCKET)
        else:
            d.type("//input[@placeholder='Bucket name']", BUCKET)
            d.click(button("Add bucket"))
            d.find("//*[@data-testid='bucket-box'][contains(., '%s')]" % BUCKET)
        d.type("//*[@data-testid='bucket-box'][contains(., '%s')]//input" % BUCKET, "uploads/")
        d.click("//*[@data-testid='bucket-box'][contains(., '%s')]%s" % (BUCKET, button("Prefix")))
        d.find("//*[@data-testid='bucket-box']//*[normalize-space(text())='uploads/']")
        continue_(d, "Bucket", "12-wizard-bucket")
        d.type("//input[@id=//label[normalize-space()='Credential name']/@for]", NAME)
        d.type("//input[@id=//label[normalize-space()='Owner']/@for]", "platform-team")
        continue_(d, "Name", "13-wizard-name")
        d.click("//label[contains(., 's3:PutObject')]/preceding-sibling::button[@role='checkbox']")
        d.find("//button[@role='radio'][@aria-checked='true'][contains(., 'Custom')]")
        continue_(d, "Permissions", "14-wizard-permissions")
        d.find("//*[normalize-space()='Require TLS']")
        continue_(d, "Restrictions", "15-wizard-restrictions")
        size = text_of(d, "//*[@data-testid='policy-size']")
        assert size.endswith(" / 6144 characters"), size
        d.find("//pre[contains(., 'arn:aws:s3:::%s/uploads/')]" % BUCKET)
        continue_(d, "Preview", "16-wizard-preview")
        d.find("//*[normalize-space()='Ready to create']")
        d.find("//span[normalize-space()='cvn-%s-…']" % NAME)
        measure.steps_fit(d, STEP_BAR, "wizard-steps-create")
        settled_shot(d, "17-wizard-create")

    def create(self, d):
        if not self.seeded["served"]["credential_provision"]:
            print("skipped: credential_provision is not in this build; creation, key and list steps left out",
                  flush=True)
            return
        d.click(button("Create IAM user & key"))
        d.find("//*[normalize-space(text())='Credentials created']", 90)
        d.click(by_label("Show"))
        self.key_id = text_of(d, "//*[@data-testid='access-key-id']")
        assert len(self.key_id) >= 16 and "•" not in self.key_id, self.key_id
        d.click(by_label("Reveal secret"))
        d.find(by_label("Hide secret"))
        secret = text_of(d, "//*[@data-testid='secret']")
        assert len(secret) == 40 and "•" not in secret, "secret not revealed"
        settled_shot(d, "18-wizard-result-revealed")
        # The key works in moto as itself: the secret shown is the real one.
        who = self.bed.aws("sts", "get-caller-identity", key_id=self.key_id, secret=secret)
        assert "/cvn-%s-" % NAME in who["Arn"], who
        d.click(by_label("Copy secret access key"))
        d.find("//*[normalize-space(text())='Secret copied. Clipboard clears in 30s.']")
        wait_clipboard(secret)
        d.click(by_label("Copy access key ID"))
        d.find("//*[normalize-space(text())='Access key ID copied']")
        wait_clipboard(self.key_id)
        d.click(by_label("Hide secret"))
        d.find(by_label("Reveal secret"))
        assert "•" * 40 in text_of(d, "//*[@data-testid='secret']")
        settled_shot(d, "19-wizard-result")

    def find_in_list(self, d):
        if not self.key_id:
            return
        d.click("//a[normalize-space()='Back to list']")
        d.find("//h1[normalize-space()='Credentials']")
        search = "//input[@placeholder='Search name, IAM user, bucket, owner, key ID…']"
        row = "//tr[@data-testid='credential-row']"
        d.type(search, self.key_id[4:14])
        d.find("%s[contains(., '%s')]" % (row, NAME))
        assert len(d.s("POST", "/elements", {"using": "xpath", "value": row})) == 1
        settled_shot(d, "20-list-by-key-id")
        d.clear(search)
        d.type(search, BUCKET)
        d.find("%s[contains(., '%s')]" % (row, NAME))
        d.clear(search)
        d.type(search, OTHER_BUCKET)
        d.find("//*[normalize-space(text())='No credentials match']")
        d.clear(search)
        d.type(search, BUCKET)
        d.find("%s[contains(., '%s')]" % (row, NAME))
        settled_shot(d, "21-list-by-bucket")
        # The name, its workspace and account, and the IAM user name show whole at the default
        # size; the name at the smallest.
        found = "%s[contains(., '%s')]" % (row, NAME)
        name, where, user = found + "/td[1]/div[1]", found + "/td[1]/div[2]", found + "/td[2]"
        measure.table_fits(d, "//table[.//tr[@data-testid='credential-row']]/..", "credentials", with_status=True,
                           whole={1280: [("name", name), ("workspace and account", where), ("IAM user", user)],
                                  960: [("name", name)]})
        d.click("%s[contains(., '%s')]/td[1]" % (row, NAME))
        d.gone("//h1[normalize-space()='Credentials']")

    def steps(self):
        detail = credential_detail.DetailSteps(self.bed, NAME, lambda: self.key_id, BUCKET, OTHER_BUCKET, WORKSPACE)
        return [self.unlock, self.open_wizard, self.walk_steps, self.create, self.find_in_list] + detail.steps()
