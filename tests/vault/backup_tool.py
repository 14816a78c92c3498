"""Writes and opens Orvane backup files with nothing but the documented format and the Python
`cryptography` package (Argon2id for the backup key, AES-256-GCM for the payload).

usage: backup_tool.py write OUT PASSWORD
         writes a backup of a fixed store (printed as {"payload": ..., "plaintexts": {id: text}})
       backup_tool.py open FILE PASSWORD
         prints the payload of a backup
"""

import base64
import datetime
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.argon2 import Argon2id

MAGIC = "orvane-backup"


def b64(data):
    return base64.b64encode(data).decode()


def unb64(text):
    return base64.b64decode(text, validate=True)


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def backup_key(kdf, password):
    assert kdf["algorithm"] == "argon2id"
    return Argon2id(
        salt=unb64(kdf["salt"]),
        length=32,
        iterations=kdf["t_cost"],
        lanes=kdf["p_cost"],
        memory_cost=kdf["m_cost_kib"],
    ).derive(password)


def associated_data(kdf, created_at):
    params = {k: kdf[k] for k in ("algorithm", "m_cost_kib", "t_cost", "p_cost", "salt")}
    return compact(
        {"magic": MAGIC, "version": 1, "kdf": params, "created_at": created_at}
    ).encode()


def fixed_store():
    ts = "2026-03-04T05:06:07Z"
    workspaces = [
        {"id": "ws-alpha", "name": "Alpha", "description": "Main team", "color": "#ff8800",
         "createdAt": ts, "updatedAt": ts},
        {"id": "ws-beta", "name": "beta", "description": None, "color": None,
         "createdAt": ts, "updatedAt": "2026-03-05T00:00:00Z"},
    ]
    accounts = [
        {"id": "acc-1", "workspaceId": "ws-alpha", "displayName": "Production",
         "accountId": "123456789012", "alias": "prod",
         "authMethod": {"type": "assume_role",
                        "base": {"type": "access_key", "accessKeyId": "AKIABASE0000000001",
                                 "hasSessionToken": False},
                        "roleArn": "arn:aws:iam::123456789012:role/Admin",
                        "externalId": "ext-1", "sessionName": None, "mfaSerial": None},
         "region": "eu-west-1", "status": "connected", "statusMessage": "fine",
         "callerArn": "arn:aws:sts::123456789012:assumed-role/Admin/x",
         "isRootIdentity": True, "lastConnectedAt": ts, "notes": "n\u00e9tes",
         "permissionChecks": [{"action": "iam:CreateUser", "decision": "allowed"}],
         "createdAt": ts, "updatedAt": ts},
        {"id": "acc-2", "workspaceId": "ws-beta", "displayName": "sandbox",
         "accountId": None, "alias": None,
         "authMethod": {"type": "profile", "profileName": "default"},
         "region": "us-east-1", "status": "error", "statusMessage": "expired token",
         "callerArn": None, "isRootIdentity": False, "lastConnectedAt": None, "notes": None,
         "permissionChecks": [], "createdAt": ts, "updatedAt": ts},
    ]

    def key(kid, cred, akid, status):
        return {"id": kid, "credentialId": cred, "accessKeyId": akid, "awsStatus": status,
                "secretAvailable": True, "external": False, "createdAt": ts,
                "lastUsedAt": None, "lastUsedService": None, "lastUsedRegion": None,
                "lastVerifiedAt": None, "deactivatedAt": None, "deletedAt": None,
                "note": None}

    def credential(cid, ws, acc, keys):
        return {"id": cid, "workspaceId": ws, "accountPk": acc, "awsAccountId": "123456789012",
                "metadata": {"name": "cred " + cid, "purpose": "uploads", "application": None,
                             "owner": "ops", "environment": "production", "description": None},
                "userName": "orvane-" + cid, "userArn": None, "policyName": "orvane-" + cid,
                "policyArn": None, "permissionBoundaryArn": None,
                "policyConfig": {"template": "read_only",
                                 "buckets": [{"name": "data-bucket", "prefixes": ["a/"]}],
                                 "actions": ["s3:GetObject"], "requireTls": True,
                                 "sourceIps": [], "denyGuardrails": False},
                "policyDocument": "{\"Version\":\"2012-10-17\"}", "policyHash": "0" * 64,
                "provisionState": "complete", "provisionError": None, "remoteState": "present",
                "policyState": "in_sync", "ownershipMarker": "marker-" + cid,
                "rotationDueAt": None, "lastVerifiedAt": None, "createdAt": ts,
                "updatedAt": ts, "keys": keys, "status": "active_in_aws"}

    credentials = [
        credential("cred-1", "ws-alpha", "acc-1",
                   [key("key-1a", "cred-1", "AKIAPYTHON00000001A", "active"),
                    key("key-1b", "cred-1", "AKIAPYTHON00000001B", "inactive")]),
        credential("cred-2", "ws-beta", "acc-2",
                   [key("key-2a", "cred-2", "AKIAPYTHON00000002A", "active")]),
    ]
    plaintexts = {
        "sec-1a": ("aws_secret_access_key", "key-1a", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLE1A"),
        "sec-1b": ("aws_secret_access_key", "key-1b", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLE1B"),
        "sec-2a": ("aws_secret_access_key", "key-2a", "s\u00e9cr\u00eat-2a"),
        "sec-acc": ("account_secret", "acc-1",
                    '{"type":"access_key","secret_access_key":"base-secret","session_token":null}'),
    }
    secrets = [
        {"id": sid, "kind": kind, "refId": ref, "value": b64(text.encode())}
        for sid, (kind, ref, text) in plaintexts.items()
    ]
    audit = [
        {"id": "evt-1", "ts": "2026-03-01T00:00:00Z", "workspaceId": "ws-alpha",
         "awsAccountId": "123456789012", "action": "credential.provisioned", "target": "cred-1",
         "success": True, "error": None, "details": {"keys": 2}},
        {"id": "evt-2", "ts": "2026-03-02T00:00:00Z", "workspaceId": None, "awsAccountId": None,
         "action": "vault.unlocked", "target": None, "success": False, "error": "nope",
         "details": None},
    ]
    settings = {"autoLockMinutes": 2000, "lockOnSleep": False, "clipboardClearSeconds": 45,
                "theme": "light", "biometricUnlockEnabled": True, "defaultRotationDays": 30,
                "autoCheckUpdates": False, "autoReconcileHours": 12}
    buckets = [
        {"accountPk": "acc-1", "name": "data-bucket", "region": "eu-west-1",
         "creationDate": "2025-01-01T00:00:00Z", "accessible": "accessible",
         "versioning": "Enabled", "tags": [["team", "data"], ["env", "prod"]],
         "fetchedAt": "2026-01-01T00:00:00Z"},
        {"accountPk": "acc-2", "name": "logs", "region": None, "creationDate": None,
         "accessible": "unknown", "versioning": None, "tags": None,
         "fetchedAt": "2026-01-01T00:00:00Z"},
    ]
    # Members in another order than the writer's, plus one this program does not know.
    payload = {"secrets": secrets, "payloadVersion": 1, "exportedAt": ts,
               "workspaces": workspaces, "accounts": accounts, "credentials": credentials,
               "audit": audit, "settings": settings, "buckets": buckets,
               "writtenBy": "python"}
    return payload, {sid: text for sid, (_, _, text) in plaintexts.items()}


def write(out, password):
    payload, plaintexts = fixed_store()
    kdf = {"algorithm": "argon2id", "m_cost_kib": 1024, "t_cost": 1, "p_cost": 1,
           "salt": b64(os.urandom(16))}
    created_at = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="microseconds")
    key = backup_key(kdf, password)
    nonce = os.urandom(12)
    ct = AESGCM(key).encrypt(nonce, compact(payload).encode(), associated_data(kdf, created_at))
    envelope = {"payload": {"ct": b64(ct), "nonce": b64(nonce), "v": 1}, "kdf": kdf,
                "created_at": created_at, "version": 1, "magic": MAGIC}
    # Pretty-printed and reordered: the reader must not depend on the writer's layout.
    with open(out, "w", encoding="utf-8") as f:
        f.write(json.dumps(envelope, indent=2) + "\n")
    print(compact({"payload": payload, "plaintexts": plaintexts, "created_at": created_at}))


def open_file(path, password):
    with open(path, "rb") as f:
        envelope = json.loads(f.read())
    assert envelope["magic"] == MAGIC and envelope["version"] == 1
    key = backup_key(envelope["kdf"], password)
    blob = envelope["payload"]
    assert blob["v"] == 1
    plain = AESGCM(key).decrypt(unb64(blob["nonce"]), unb64(blob["ct"]),
                                associated_data(envelope["kdf"], envelope["created_at"]))
    print(compact({"kdf": envelope["kdf"], "payload": json.loads(plain)}))


def main():
    command, path, password = sys.argv[1], sys.argv[2], sys.argv[3].encode()
    if command == "write":
        write(path, password)
    else:
        open_file(path, password)


if __name__ == "__main__":
    main()
