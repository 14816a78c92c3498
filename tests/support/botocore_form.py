#!/usr/bin/python3
"""Writes each form of stdin (one JSON array of [name, value] pairs a line) as the body the AWS
CLI's own library sends for a query-protocol request, one body a line: the reference our form
writer is compared with."""
import json
import sys

from botocore.awsrequest import AWSRequest

for line in sys.stdin:
    if not line.strip():
        continue
    pairs = json.loads(line)
    request = AWSRequest(method="POST", url="https://sts.amazonaws.com/",
                         data={name: value for name, value in pairs})
    print(request.prepare().body)
