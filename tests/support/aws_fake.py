#!/usr/bin/python3
"""A loopback stand-in for the AWS operations moto does not serve: IAM SimulatePrincipalPolicy,
CloudTrail LookupEvents, the IAM Identity Center portal (SSO) and SSO-OIDC, and on request a
GetCallerIdentity answer for an identity moto cannot have (control "identity"). Every other IAM/STS
query request is forwarded to moto when --moto is given, so one endpoint can serve IAM whole.

Controls (JSON over POST /__control) set simulation decisions, seeded CloudTrail events, the
device-flow state and injected faults; GET /__log returns the requests received; POST /__reset
clears both. Prints "PORT <n>" once it listens. Standard library only.

A fault is {"op": <operation or "*">, "kind": ..., "times": n (default 1)} with the kinds
"throttle" (a Throttling error answer), "error" ("status", "code", "message"; no code gives a
bodiless answer), "garbage" (an unreadable answer: "status" default 200, "body"; with "encoding"
"latin-1" each character below U+0100 is sent as that one byte, so U+00FF is the byte 0xFF, which
no UTF-8 text holds), "timeout" ("delay" seconds before answering), "drop" (the connection
closes without an answer) and "headers" (the answer as usual, served or passed on to moto). Any
fault's "headers" ({name: value}) replace or add those headers of its answer, each character
below U+0100 sent as that one byte, as in "latin-1" bodies. With "op": "after:<Action>" a request
forwarded to moto is served there first and then its answer is dropped. "skip": n lets the
first n matching requests through before the fault strikes (a failure on a later page).

"device_authorization" replaces members of the StartDeviceAuthorization answer (null drops one)
and "token_expires_in" sets the lifetime of the token CreateToken grants once "device" is
"approved".

"answers" maps a query-protocol Action to a canned XML answer served with status 200 in place
of moto's (answers missing a member that moto always sends).

S3 (path-style): ListBuckets, GetBucketLocation, HeadBucket, GetBucketVersioning and
GetBucketTagging are logged under their names and take faults ("rest-xml" error bodies); the
rest goes to moto. "s3_buckets" (a list of {"name", "created", "region", "location", "denied"};
no "name" lists a nameless entry) makes the fake answer ListBuckets (paged by max-buckets, the
token being the next index) and GetBucketLocation itself; "s3_token" makes every page carry that
token instead; "s3_latency" delays every S3 answer by that many seconds. GET /__stats returns
the peaks of S3 requests in flight and of open connections since the last reset.

"latency" delays every request but the controls by that many seconds (a distant region).

"resource_decisions" scripts SimulatePrincipalPolicy per resource and action
({"arn:aws:s3:::b": {"s3:ListBucket": "allowed"}}), ahead of "decisions". Every logged request
carries "key_id", the access key id that signed it (empty when unsigned), and S3 requests passed
on to moto are logged under their operation's name (ListObjectsV2, GetBucketLocation, ...).
"""
import argparse
import http.client
import json
import re
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()


def fresh_state():
    return {
        "log": [],
        "faults": [],
        # Canned query-protocol answers (XML text) per operation, served instead of moto's.
        "answers": {},
        # Simulation: decision per action; details that refuse per action.
        "decisions": {},
        "default_decision": "implicitDeny",
        "org_denied": [],
        "boundary_denied": [],
        "resource_specific": False,
        # Simulation decisions per resource ARN, then per action, ahead of "decisions".
        "resource_decisions": {},
        # IAM service-specific credentials per user: [{"id", "service"}].
        "service_credentials": {},
        # S3 HeadObject (moto refuses it once authentication is on): "bucket/key" -> metadata.
        "s3_objects": {},
        # CloudTrail: events per region (raw LookupEvents entries); denied regions.
        "events": {},
        "denied_regions": [],
        # IAM Identity Center.
        "device": "pending",
        # Members that replace those of the StartDeviceAuthorization answer (null drops one),
        # and the lifetime of the token CreateToken grants.
        "device_authorization": {},
        "token_expires_in": 28800,
        "valid_token": "portal-token",
        "accounts": [{"accountId": "111122223333", "accountName": "dev", "emailAddress": "dev@example.com"}],
        "roles": {"111122223333": [{"roleName": "Admin", "accountId": "111122223333"}]},
        "page_size": 100,
        "role_credentials": {
            "accessKeyId": "ASIAFAKEROLEKEY",
            "secretAccessKey": "fake-role-secret",
            "sessionToken": "fake-role-token",
            "expiration": 1700000000123,
        },
    }


STATE = fresh_state()
MOTO = None
# Load figures that outlive a reset: what is open now and the peaks since the last reset.
STATS = {"s3_in_flight": 0, "s3_peak": 0, "connections_open": 0, "connections_peak": 0}
# The scripted buckets by name, rebuilt whenever "s3_buckets" is replaced.
S3_INDEX = {"of": None, "by_name": {}}


def count_up(current, peak, step):
    with LOCK:
        STATS[current] += step
        STATS[peak] = max(STATS[peak], STATS[current])


def s3_bucket_operation(method, path, query):
    """The S3 operation of a path-style request the fake handles by name, or None."""
    if "Action" in query:
        return None
    parts = [p for p in path.split("/") if p]
    if method == "GET" and not parts:
        return "ListBuckets"
    if len(parts) != 1:
        return None
    if method == "HEAD":
        return "HeadBucket"
    if method != "GET":
        return None
    for key, op in (("location", "GetBucketLocation"), ("versioning", "GetBucketVersioning"),
                    ("tagging", "GetBucketTagging")):
        if key in query:
            return op
    return None


def take_fault(op):
    with LOCK:
        for fault in STATE["faults"]:
            if fault.get("op", "*") in ("*", op) and fault.get("times", 1) > 0:
                # "skip": let that many matching requests through before the fault strikes.
                if fault.get("skip", 0) > 0:
                    fault["skip"] -= 1
                    continue
                fault["times"] = fault.get("times", 1) - 1
                return dict(fault)
    return None


def region_of(headers):
    auth = headers.get("Authorization", "")
    m = re.search(r"Credential=[^/]+/\d{8}/([^/]+)/", auth)
    return m.group(1) if m else ""


def signing_key_id(headers):
    m = re.search(r"Credential=([^/,\s]+)/", headers.get("Authorization", ""))
    return m.group(1) if m else ""


def s3_log_name(method, url, query):
    """The name of a REST S3 request passed on to moto, for the log."""
    path = url.path.strip("/")
    if not path:
        return "ListBuckets" if method == "GET" else ""
    if "/" in path:
        return {"GET": "GetObject", "PUT": "PutObject", "DELETE": "DeleteObject"}.get(method, "")
    for sub, name in (("location", "GetBucketLocation"), ("policy", "GetBucketPolicy"),
                      ("versioning", "GetBucketVersioning"), ("tagging", "GetBucketTagging")):
        if sub in query:
            return name if method == "GET" else "Put" + name[3:]
    if method == "GET":
        return "ListObjectsV2" if query.get("list-type") == ["2"] else "ListObjects"
    return {"PUT": "CreateBucket", "HEAD": "HeadBucket"}.get(method, "")


def resource_decision(resource, action):
    with LOCK:
        return STATE["resource_decisions"].get(resource, {}).get(action)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers a fault puts on the answer to the request in hand, in place of the same-named.
    fault_headers = {}

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        count_up("connections_open", "connections_peak", 1)

    def finish(self):
        try:
            super().finish()
        finally:
            count_up("connections_open", "connections_peak", -1)

    # ---- plumbing -------------------------------------------------------------------------

    def send_body(self, status, body, content_type, extra=None):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        self.send_fields([("Content-Type", content_type), ("Content-Length", str(len(data))),
                          ("x-amzn-RequestId", "fake-request-id")] + list((extra or {}).items()))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_fields(self, fields):
        """Sends the answer's headers, with those a fault scripts in place of the same-named.
        send_header writes each character below U+0100 as that one byte."""
        replaced = {k.lower() for k in self.fault_headers}
        for k, v in fields:
            if k.lower() not in replaced:
                self.send_header(k, v)
        for k, v in self.fault_headers.items():
            self.send_header(k, v)

    def send_json(self, status, obj, extra=None, content_type="application/json"):
        self.send_body(status, json.dumps(obj), content_type, extra)

    def query_error(self, status, code, message):
        body = ("<ErrorResponse xmlns=\"https://iam.amazonaws.com/doc/2010-05-08/\"><Error>"
                "<Type>Sender</Type><Code>%s</Code><Message>%s</Message></Error>"
                "<RequestId>fake-request-id</RequestId></ErrorResponse>" % (code, message))
        self.send_body(status, body, "text/xml")

    def json_error(self, status, code, message):
        self.send_json(status, {"__type": code, "message": message},
                       extra={"x-amzn-ErrorType": code},
                       content_type="application/x-amz-json-1.1")

    def apply_fault(self, op, protocol):
        fault = take_fault(op)
        if not fault:
            return False
        kind = fault["kind"]
        self.fault_headers = fault.get("headers", {})
        if kind == "headers":
            return False  # answers as usual, with the fault's headers
        if kind == "drop":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return True
        if kind == "timeout":
            time.sleep(fault.get("delay", 5))
            return False  # answers normally after the delay (too late for the client)
        if kind == "garbage":
            body = (fault["body"].encode(fault.get("encoding", "utf-8")) if "body" in fault
                    else b"\x00<<not a valid answer")
            self.send_body(fault.get("status", 200), body, "text/plain")
            return True
        # "error": an error answer in the protocol's form ("throttle" is one with its code),
        # after an optional delay so that a test can act while the call is under way.
        time.sleep(fault.get("delay", 0))
        status = fault.get("status", 400)
        code = fault.get("code", "Throttling" if kind == "throttle" else None)
        message = fault.get("message", "injected fault")
        if code is None:
            self.send_body(status, b"", "text/plain")
        elif protocol == "query":
            self.query_error(status, code, message)
        elif protocol == "rest-xml":
            self.s3_error(status, code, message)
        else:
            self.json_error(status, code, message)
        return True

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record(self, op, body):
        with LOCK:
            STATE["log"].append({
                "op": op,
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("utf-8", "replace"),
                "key_id": signing_key_id(self.headers),
            })

    # ---- dispatch -------------------------------------------------------------------------

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def dispatch(self):
        self.fault_headers = {}
        body = self.read_body()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/__control":
            with LOCK:
                STATE.update(json.loads(body or b"{}"))
            return self.send_json(200, {})
        if url.path == "/__reset":
            with LOCK:
                STATE.clear()
                STATE.update(fresh_state())
                STATS["s3_peak"] = STATS["s3_in_flight"]
                STATS["connections_peak"] = STATS["connections_open"]
            return self.send_json(200, {})
        if url.path == "/__log":
            with LOCK:
                return self.send_json(200, STATE["log"])
        if url.path == "/__stats":
            with LOCK:
                return self.send_json(200, dict(STATS))
        with LOCK:
            latency = STATE.get("latency", 0)
        if latency:
            time.sleep(latency)

        target = self.headers.get("X-Amz-Target", "")
        if target.startswith("com.amazonaws.cloudtrail"):
            op = target.rsplit(".", 1)[-1]
            self.record(op, body)
            if self.apply_fault(op, "json"):
                return
            return self.lookup_events(json.loads(body or b"{}"))

        portal = {"/federation/credentials": "GetRoleCredentials",
                  "/assignment/accounts": "ListAccounts",
                  "/assignment/roles": "ListAccountRoles"}
        oidc = {"/client/register": "RegisterClient",
                "/device_authorization": "StartDeviceAuthorization",
                "/token": "CreateToken"}
        if url.path in portal:
            op = portal[url.path]
            self.record(op, body)
            if self.apply_fault(op, "json"):
                return
            return self.portal(op, query)
        if url.path in oidc:
            op = oidc[url.path]
            self.record(op, body)
            if self.apply_fault(op, "json"):
                return
            return self.oidc(op, json.loads(body or b"{}"))

        s3_op = s3_bucket_operation(self.command, url.path, query)
        if s3_op:
            return self.s3(s3_op, body, url.path, query)

        if self.command == "HEAD":
            self.record("HeadObject", body)
            if self.apply_fault("HeadObject", "rest-xml"):
                return
            return self.head_object(urllib.parse.unquote(url.path.lstrip("/")))

        form = urllib.parse.parse_qs(body.decode(), keep_blank_values=True) if body else {}
        action = (form.get("Action") or query.get("Action") or [""])[0]
        s3_op = "" if action else s3_log_name(self.command, url, query)
        self.record(action or s3_op or "unknown", body)
        if self.apply_fault(action or s3_op, "query" if action else "rest-xml"):
            return
        with LOCK:
            canned = STATE["answers"].get(action)
        if canned is not None:
            return self.send_body(200, canned.encode(), "text/xml")
        if action == "SimulatePrincipalPolicy":
            return self.simulate(form)
        if action == "GetCallerIdentity" and STATE.get("identity"):
            return self.caller_identity(STATE["identity"])
        if action == "ListServiceSpecificCredentials":
            return self.service_specific_credentials(form)
        if MOTO:
            return self.forward(body)
        return self.query_error(400, "InvalidAction", "not served by the fake")

    # ---- forwarding to moto ---------------------------------------------------------------

    def forward(self, body):
        host, port = MOTO
        conn = http.client.HTTPConnection(host, port, timeout=30)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host",)}
        headers["Host"] = self.headers.get("Host", "%s:%d" % (host, port))
        conn.request(self.command, self.path, body=body, headers=headers)
        resp = conn.getresponse()
        data = resp.read()
        fault = take_fault("after:" + ((urllib.parse.parse_qs(body.decode()).get("Action") or [""])[0]))
        if fault and fault["kind"] == "drop":
            # The request reached the service; the answer is lost on the way back.
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_response(resp.status)
        fields = [(k, v) for k, v in resp.getheaders()
                  if k.lower() not in ("content-length", "transfer-encoding", "connection", "server", "date")]
        self.send_fields(fields + [("Content-Length", str(len(data)))])
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    # ---- IAM SimulatePrincipalPolicy ------------------------------------------------------

    def simulate(self, form):
        def members(prefix):
            out, i = [], 1
            while "%s.member.%d" % (prefix, i) in form:
                out.append(form["%s.member.%d" % (prefix, i)][0])
                i += 1
            return out

        if "PolicySourceArn" not in form:
            return self.query_error(400, "ValidationError", "PolicySourceArn is required")
        actions = members("ActionNames")
        resources = members("ResourceArns") or ["*"]
        results = []
        with LOCK:
            decisions = dict(STATE["decisions"])
            default = STATE["default_decision"]
            org_denied = list(STATE["org_denied"])
            boundary_denied = list(STATE["boundary_denied"])
            specific = STATE["resource_specific"]
        for action in actions:
            decision = resource_decision(resources[0], action) or decisions.get(action, default)
            parts = ["<member><EvalActionName>%s</EvalActionName>" % action]
            if not specific:
                parts.append("<EvalResourceName>%s</EvalResourceName>" % resources[0])
            parts.append("<EvalDecision>%s</EvalDecision>" % decision)
            parts.append("<MatchedStatements/><MissingContextValues/>")
            if action in org_denied:
                parts.append("<OrganizationsDecisionDetail><AllowedByOrganizations>false"
                             "</AllowedByOrganizations></OrganizationsDecisionDetail>")
            if action in boundary_denied:
                parts.append("<PermissionsBoundaryDecisionDetail><AllowedByPermissionsBoundary>false"
                             "</AllowedByPermissionsBoundary></PermissionsBoundaryDecisionDetail>")
            if specific:
                parts.append("<ResourceSpecificResults>")
                for resource in resources:
                    parts.append("<member><EvalResourceName>%s</EvalResourceName>"
                                 "<EvalResourceDecision>%s</EvalResourceDecision></member>"
                                 % (resource, decision))
                parts.append("</ResourceSpecificResults>")
            parts.append("</member>")
            results.append("".join(parts))
        body = ("<SimulatePrincipalPolicyResponse xmlns=\"https://iam.amazonaws.com/doc/2010-05-08/\">"
                "<SimulatePrincipalPolicyResult><IsTruncated>false</IsTruncated>"
                "<EvaluationResults>%s</EvaluationResults></SimulatePrincipalPolicyResult>"
                "<ResponseMetadata><RequestId>fake-request-id</RequestId></ResponseMetadata>"
                "</SimulatePrincipalPolicyResponse>" % "".join(results))
        self.send_body(200, body, "text/xml")

    # ---- S3 bucket operations ------------------------------------------------------------

    def s3(self, op, body, path, query):
        self.record(op, body)
        count_up("s3_in_flight", "s3_peak", 1)
        try:
            with LOCK:
                latency = STATE.get("s3_latency", 0)
                buckets = STATE.get("s3_buckets")
            if latency:
                time.sleep(latency)
            if self.apply_fault(op, "rest-xml"):
                return
            if buckets is not None and op == "ListBuckets":
                return self.s3_list_buckets(buckets, query)
            if buckets is not None and op == "GetBucketLocation":
                return self.s3_bucket_location(buckets, path.strip("/"))
            if MOTO:
                return self.forward(body)
            return self.s3_error(400, "InvalidRequest", "not served by the fake")
        finally:
            count_up("s3_in_flight", "s3_peak", -1)

    def s3_error(self, status, code, message):
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>%s</Code>"
                "<Message>%s</Message><RequestId>fake-request-id</RequestId></Error>"
                % (code, message))
        self.send_body(status, body, "application/xml")

    def s3_list_buckets(self, buckets, query):
        token = (query.get("continuation-token") or [None])[0]
        start = int(token) if token and token.isdigit() else 0
        size = int((query.get("max-buckets") or ["10000"])[0])
        page = buckets[start:start + size]
        with LOCK:
            fixed = STATE.get("s3_token")
        next_token = fixed if fixed is not None else (
            str(start + size) if start + size < len(buckets) else None)
        entries = []
        for b in page:
            parts = ["<Bucket>"]
            if "name" in b:
                parts.append("<Name>%s</Name>" % b["name"])
            parts.append("<CreationDate>%s</CreationDate>" % b.get("created", "2024-05-01T12:34:56.000Z"))
            if b.get("region"):
                parts.append("<BucketRegion>%s</BucketRegion>" % b["region"])
            parts.append("</Bucket>")
            entries.append("".join(parts))
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                "<ListAllMyBucketsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
                "<Buckets>%s</Buckets><Owner><ID>fake-owner</ID></Owner>%s"
                "</ListAllMyBucketsResult>"
                % ("".join(entries),
                   "" if next_token is None else "<ContinuationToken>%s</ContinuationToken>" % next_token))
        self.send_body(200, body, "application/xml")

    def s3_bucket_location(self, buckets, name):
        with LOCK:
            if S3_INDEX["of"] is not buckets:
                S3_INDEX["of"] = buckets
                S3_INDEX["by_name"] = {b["name"]: b for b in buckets if "name" in b}
            entry = S3_INDEX["by_name"].get(name)
        if entry is None:
            return self.s3_error(404, "NoSuchBucket", "The specified bucket does not exist")
        if entry.get("denied"):
            return self.s3_error(403, "AccessDenied", "Access Denied")
        body = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                "<LocationConstraint xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">%s"
                "</LocationConstraint>" % (entry.get("location") or ""))
        self.send_body(200, body, "application/xml")

    # ---- STS GetCallerIdentity for identities moto cannot have (the root user) ----------------

    def caller_identity(self, identity):
        body = ("<GetCallerIdentityResponse xmlns=\"https://sts.amazonaws.com/doc/2011-06-15/\">"
                "<GetCallerIdentityResult><Arn>%s</Arn><UserId>%s</UserId><Account>%s</Account>"
                "</GetCallerIdentityResult><ResponseMetadata><RequestId>fake-request-id"
                "</RequestId></ResponseMetadata></GetCallerIdentityResponse>"
                % (identity["arn"], identity["userId"], identity["account"]))
        self.send_body(200, body, "text/xml")

    # ---- IAM ListServiceSpecificCredentials (moto answers 500) ------------------------------

    def service_specific_credentials(self, form):
        user = (form.get("UserName") or [""])[0]
        with LOCK:
            entries = list(STATE["service_credentials"].get(user, []))
        members = "".join(
            "<member><UserName>%s</UserName><Status>Active</Status>"
            "<ServiceUserName>%s-at-123456789012</ServiceUserName>"
            "<CreateDate>2024-05-01T12:34:56Z</CreateDate>"
            "<ServiceSpecificCredentialId>%s</ServiceSpecificCredentialId>"
            "<ServiceName>%s</ServiceName></member>" % (user, user, e["id"], e["service"])
            for e in entries)
        body = ("<ListServiceSpecificCredentialsResponse xmlns=\"https://iam.amazonaws.com/doc/2010-05-08/\">"
                "<ListServiceSpecificCredentialsResult><ServiceSpecificCredentials>%s"
                "</ServiceSpecificCredentials></ListServiceSpecificCredentialsResult>"
                "<ResponseMetadata><RequestId>fake-request-id</RequestId></ResponseMetadata>"
                "</ListServiceSpecificCredentialsResponse>" % members)
        self.send_body(200, body, "text/xml")

    # ---- S3 HeadObject (path-style) ------------------------------------------------------

    def head_object(self, bucket_and_key):
        with LOCK:
            meta = STATE["s3_objects"].get(bucket_and_key)
        if meta is None:
            return self.send_body(404, b"", "application/xml")
        if meta.get("denied"):
            return self.send_body(403, b"", "application/xml")
        headers = {"Last-Modified": "Wed, 01 May 2024 12:34:56 GMT", "ETag": "\"abc\""}
        if meta.get("sse"):
            headers["x-amz-server-side-encryption"] = meta["sse"]
        self.send_response(200)
        self.send_header("Content-Type", "text/csv")
        self.send_header("Content-Length", str(meta.get("size", 0)))
        for k, v in headers.items():
            self.send_header(k, v)
        self.end_headers()

    # ---- CloudTrail LookupEvents ----------------------------------------------------------

    def lookup_events(self, request):
        region = region_of(self.headers)
        with LOCK:
            denied = region in STATE["denied_regions"]
            events = list(STATE["events"].get(region, []))
        if denied:
            return self.json_error(400, "AccessDeniedException",
                                   "User is not authorized to perform: cloudtrail:LookupEvents")
        for attribute in request.get("LookupAttributes", []):
            if attribute.get("AttributeKey") == "AccessKeyId":
                events = [e for e in events
                          if e.get("AccessKeyId", attribute["AttributeValue"]) == attribute["AttributeValue"]]
        limit = request.get("MaxResults", 50)
        answer = {"Events": events[:limit]}
        if len(events) > limit:
            answer["NextToken"] = "next-page"
        self.send_json(200, answer, content_type="application/x-amz-json-1.1")

    # ---- IAM Identity Center portal -------------------------------------------------------

    def portal(self, op, query):
        token = self.headers.get("x-amz-sso_bearer_token", "")
        with LOCK:
            valid = STATE["valid_token"]
            accounts = list(STATE["accounts"])
            roles = dict(STATE["roles"])
            page_size = STATE["page_size"]
            credentials = dict(STATE["role_credentials"])
        if token != valid:
            return self.send_json(401, {"message": "Session token not found or invalid"},
                                  extra={"x-amzn-ErrorType": "UnauthorizedException"})

        def page(items, key):
            start = int((query.get("next_token") or ["0"])[0] or 0)
            chunk = items[start:start + page_size]
            answer = {key: chunk}
            if start + page_size < len(items):
                answer["nextToken"] = str(start + page_size)
            return answer

        if op == "ListAccounts":
            return self.send_json(200, page(accounts, "accountList"))
        account = (query.get("account_id") or [""])[0]
        if op == "ListAccountRoles":
            return self.send_json(200, page(roles.get(account, []), "roleList"))
        role = (query.get("role_name") or [""])[0]
        if role not in [r["roleName"] for r in roles.get(account, [])]:
            return self.send_json(403, {"message": "No access"},
                                  extra={"x-amzn-ErrorType": "ForbiddenException"})
        return self.send_json(200, {"roleCredentials": credentials})

    # ---- SSO-OIDC -------------------------------------------------------------------------

    def oidc(self, op, request):
        if op == "RegisterClient":
            return self.send_json(200, {
                "clientId": "fake-client-id", "clientSecret": "fake-client-secret",
                "clientIdIssuedAt": 1700000000, "clientSecretExpiresAt": 1707776000})
        if op == "StartDeviceAuthorization":
            if request.get("clientSecret") != "fake-client-secret":
                return self.oidc_error(400, "InvalidClientException", "invalid_client", "bad client")
            answer = {
                "deviceCode": "fake-device-code", "userCode": "ABCD-EFGH",
                "verificationUri": "https://device.sso.us-east-1.amazonaws.com/",
                "verificationUriComplete": "https://device.sso.us-east-1.amazonaws.com/?user_code=ABCD-EFGH",
                "expiresIn": 600, "interval": 1}
            with LOCK:
                answer.update(STATE["device_authorization"])
            return self.send_json(200, {k: v for k, v in answer.items() if v is not None})
        with LOCK:
            device = STATE["device"]
            token = STATE["valid_token"]
            expires_in = STATE["token_expires_in"]
        if device == "approved":
            return self.send_json(200, {"accessToken": token, "tokenType": "Bearer",
                                        "expiresIn": expires_in})
        errors = {
            "pending": ("AuthorizationPendingException", "authorization_pending"),
            "slow_down": ("SlowDownException", "slow_down"),
            "expired": ("ExpiredTokenException", "expired_token"),
            "denied": ("AccessDeniedException", "access_denied"),
        }
        code, error = errors.get(device, errors["pending"])
        return self.oidc_error(400, code, error, None)

    def oidc_error(self, status, code, error, description):
        body = {"error": error}
        if description:
            body["error_description"] = description
        self.send_json(status, body, extra={"x-amzn-ErrorType": code})


def main():
    global MOTO
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--moto", default="")
    args = parser.parse_args()
    if args.moto:
        parts = urllib.parse.urlsplit(args.moto)
        MOTO = (parts.hostname, parts.port)
    # Room for a burst of parallel connects (the default backlog of 5 drops SYNs, costing 1 s).
    ThreadingHTTPServer.request_queue_size = 128
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
