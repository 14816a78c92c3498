"""The AWS test bed of the end-to-end steps: moto (IAM, STS, S3; signatures checked) and the
project's fake for what moto lacks (tests/support/aws_fake.py: the policy simulator, the IAM
Identity Center portal and its device sign-in), both on loopback, plus a stand-in browser.

The application reaches them through AWS_ENDPOINT_URL (the fake, which forwards other IAM and STS
requests to moto) and AWS_ENDPOINT_URL_S3 (moto itself). The stand-in browser is the desktop's
default handler of https addresses in the test's own data directory: the program opens the
sign-in address through the platform layer, and the browser only writes down what it was given.
Standard library only; the AWS CLI of the system prepares moto.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# moto checks signatures from the fourth request on; the first three make its admin.
BOOTSTRAP_REQUESTS = 3
MOTO_ACCOUNT = "123456789012"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        if proc.poll() is not None:
            raise RuntimeError("the server ended while starting")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    raise RuntimeError("nothing answers on port %d" % port)


class AwsBed:
    def __init__(self, home):
        self.home = home
        self.procs = []
        self.opened_file = os.path.join(home, "opened-addresses.txt")
        port = free_port()
        moto_env = dict(os.environ, INITIAL_NO_AUTH_ACTION_COUNT=str(BOOTSTRAP_REQUESTS),
                        AWS_ACCESS_KEY_ID="", AWS_SECRET_ACCESS_KEY="")
        self.moto = "http://127.0.0.1:%d" % port
        moto = self.spawn(["moto_server", "-H", "127.0.0.1", "-p", str(port)], moto_env)
        wait_for_port(port, moto)
        self.admin = self.make_user("orvane-e2e-admin", bootstrap=True)
        fake = self.spawn(["/usr/bin/python3", os.path.join(ROOT, "tests", "support", "aws_fake.py"),
                           "--moto", self.moto], dict(os.environ), capture=True)
        line = fake.stdout.readline().decode().strip()
        if not line.startswith("PORT "):
            raise RuntimeError("the AWS fake did not report its port")
        self.fake = "http://127.0.0.1:%s" % line[5:]
        self.install_browser()

    def spawn(self, argv, env, capture=False):
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.procs.append(proc)
        return proc

    def aws(self, *args, creds=None, region="us-east-1"):
        access, secret = creds or ("AKIDBOOTSTRAP", "bootstrap")
        env = dict(os.environ, AWS_ACCESS_KEY_ID=access, AWS_SECRET_ACCESS_KEY=secret, AWS_DEFAULT_REGION=region,
                   AWS_CONFIG_FILE=os.devnull, AWS_SHARED_CREDENTIALS_FILE=os.devnull)
        env.pop("AWS_ENDPOINT_URL", None)
        env.pop("AWS_ENDPOINT_URL_S3", None)
        out = subprocess.run(["/usr/bin/aws", *args, "--endpoint-url", self.moto, "--output", "json"],
                             env=env, check=True, capture_output=True, timeout=60).stdout
        return json.loads(out) if out.strip() else None

    def make_user(self, name, bootstrap=False):
        """A moto IAM user allowed everything, and its key pair."""
        creds = None if bootstrap else self.admin
        self.aws("iam", "create-user", "--user-name", name, creds=creds)
        self.aws("iam", "put-user-policy", "--user-name", name, "--policy-name", "everything", "--policy-document",
                 '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"*","Resource":"*"}]}', creds=creds)
        key = self.aws("iam", "create-access-key", "--user-name", name, creds=creds)["AccessKey"]
        return key["AccessKeyId"], key["SecretAccessKey"]

    def make_bucket(self, name, region="us-east-1", tags=None):
        args = ["s3api", "create-bucket", "--bucket", name]
        if region != "us-east-1":
            args += ["--create-bucket-configuration", "LocationConstraint=" + region]
        self.aws(*args, creds=self.admin, region=region)
        if tags:
            tag_set = ",".join("{Key=%s,Value=%s}" % kv for kv in tags)
            self.aws("s3api", "put-bucket-tagging", "--bucket", name, "--tagging", "TagSet=[%s]" % tag_set,
                     creds=self.admin, region=region)

    def control(self, settings):
        request = urllib.request.Request(self.fake + "/__control", data=json.dumps(settings).encode(),
                                         method="POST", headers={"Content-Type": "application/json"})
        urllib.request.urlopen(request, timeout=10).read()

    def portal_hands_out(self, key, account_name):
        """The sign-in portal offers the moto account with role Admin, whose credentials are `key`."""
        self.control({
            "device": "pending",
            "accounts": [{"accountId": MOTO_ACCOUNT, "accountName": account_name}],
            "roles": {MOTO_ACCOUNT: [{"roleName": "Admin", "accountId": MOTO_ACCOUNT}]},
            "role_credentials": {"accessKeyId": key[0], "secretAccessKey": key[1], "expiration": 4102444800000},
        })

    def install_browser(self):
        """Makes a recording script the default handler of https addresses for this data directory."""
        script = os.path.join(self.home, "e2e-browser.sh")
        with open(script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened_file)
        os.chmod(script, 0o755)
        data_home = os.environ.get("XDG_DATA_HOME") or os.path.join(self.home, ".local", "share")
        config_home = os.environ.get("XDG_CONFIG_HOME") or os.path.join(self.home, ".config")
        os.makedirs(os.path.join(data_home, "applications"), exist_ok=True)
        os.makedirs(config_home, exist_ok=True)
        with open(os.path.join(data_home, "applications", "orvane-e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=E2E browser\nExec=%s %%u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/https;\n" % script)
        with open(os.path.join(config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=orvane-e2e-browser.desktop\n")

    def opened(self):
        try:
            with open(self.opened_file) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def environment(self):
        """What the application needs to reach the test bed."""
        return {"AWS_ENDPOINT_URL": self.fake, "AWS_ENDPOINT_URL_S3": self.moto}

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()


if __name__ == "__main__":
    # A quick look at the bed by hand: start it, print where it listens, wait for Enter.
    bed = AwsBed(tempfile.mkdtemp())
    print(json.dumps(bed.environment()), file=sys.stderr)
    try:
        input()
    finally:
        bed.close()
