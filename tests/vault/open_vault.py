"""Opens a vault database with nothing but the documented format and the Python
`cryptography` package: Argon2id for the key-encryption key, AES-256-GCM for the wrapped
data key and for every sealed secret.

usage: open_vault.py DATABASE PASSWORD
prints {"data_key": hex, "secrets": [{"id", "kind", "ref_id", "plaintext"}, ...]}
"""

import base64
import json
import sqlite3
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.argon2 import Argon2id

HEADER_LABEL = "orvane:vault-header:v1"
SECRET_LABEL = "orvane:secret:v1:"


def b64(text):
    return base64.b64decode(text, validate=True)


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def open_blob(key, blob, associated_data):
    assert blob["v"] == 1
    nonce = b64(blob["nonce"])
    assert len(nonce) == 12
    return AESGCM(key).decrypt(nonce, b64(blob["ct"]), associated_data)


def main():
    database, password = sys.argv[1], sys.argv[2].encode()
    conn = sqlite3.connect(database)
    (text,) = conn.execute("SELECT header FROM vault_header WHERE id = 1").fetchone()
    header = json.loads(text)
    assert header["version"] == 1
    kdf = header["kdf"]
    assert kdf["algorithm"] == "argon2id"
    kek = Argon2id(
        salt=b64(kdf["salt"]),
        length=32,
        iterations=kdf["t_cost"],
        lanes=kdf["p_cost"],
        memory_cost=kdf["m_cost_kib"],
    ).derive(password)
    # The parameters as the header writes them, in their own member order.
    params = {k: kdf[k] for k in ("algorithm", "m_cost_kib", "t_cost", "p_cost", "salt")}
    header_ad = compact({"purpose": HEADER_LABEL, "version": 1, "kdf": params}).encode()
    data_key = open_blob(kek, header["wrapped_key"], header_ad)
    assert len(data_key) == 32

    secrets = []
    for row_id, kind, ref_id, blob in conn.execute(
        "SELECT id, kind, ref_id, blob FROM secrets ORDER BY ref_id"
    ):
        ad = (SECRET_LABEL + kind + ":" + row_id).encode()
        plain = open_blob(data_key, json.loads(blob), ad)
        secrets.append(
            {"id": row_id, "kind": kind, "ref_id": ref_id, "plaintext": plain.decode()}
        )
    print(compact({"data_key": data_key.hex(), "secrets": secrets}))


if __name__ == "__main__":
    main()
