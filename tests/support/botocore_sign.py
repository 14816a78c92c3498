#!/usr/bin/python3
"""Signs each request of stdin (one JSON object a line) with botocore's SigV4 signer at a fixed
time and prints the signature, one a line: the reference our signer is compared with."""
import datetime
import json
import sys

import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

KEY = "AKIDEXAMPLE"
SECRET = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"


def fixed_clock(stamp):
    moment = datetime.datetime.strptime(stamp, "%Y%m%dT%H%M%SZ")

    class Clock(datetime.datetime):
        @classmethod
        def utcnow(cls):
            return moment

        @classmethod
        def now(cls, tz=None):
            return moment if tz is None else moment.replace(tzinfo=tz)

    return Clock


for line in sys.stdin:
    if not line.strip():
        continue
    case = json.loads(line)
    botocore.auth.datetime.datetime = fixed_clock(case["timestamp"])
    credentials = Credentials(KEY, SECRET, case.get("token"))
    signer_class = botocore.auth.S3SigV4Auth if case["s3"] else botocore.auth.SigV4Auth
    signer = signer_class(credentials, case["service"], case["region"])
    request = AWSRequest(method=case["method"], url=case["url"],
                         headers=dict(case["headers"]), data=case["body"].encode())
    signer.add_auth(request)
    auth = request.headers["Authorization"]
    print(auth.rsplit("Signature=", 1)[1])
