#!/usr/bin/python3
"""Reads and writes the encrypted JSON backup with Python's `cryptography`, written apart from the
page's code, so that a test can show both sides agree on the file and not only on their own reading.

  backup.py decrypt IN OUT --password P
  backup.py encrypt IN OUT --password P [--iterations N]

The password comes from the environment variable named by the option's value when it starts with
"env:", so it never appears in a process list. `encrypt` writes its keys in another order than the
program does and adds a key of its own: a reader must rebuild the header, not copy the file's text.
"""
import argparse
import base64
import binascii
import json
import os
import re
import sys
import unicodedata

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

FORMAT = "vexilor-encrypted-backup"
BASE64 = re.compile(r"^[A-Za-z0-9+/]*={0,2}$")


def secret(value):
    return os.environ[value[4:]] if value.startswith("env:") else value


def b64(text, length=None):
    if not isinstance(text, str) or not BASE64.match(text):
        raise SystemExit("not base64")
    try:
        data = base64.b64decode(text, validate=True)
    except binascii.Error:
        raise SystemExit("not base64")
    if length is not None and len(data) != length:
        raise SystemExit("wrong length")
    return data


def kek(password, salt, iterations):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations)
    return kdf.derive(unicodedata.normalize("NFC", password).encode("utf-8"))


def aad(f):
    header = {
        "format": f["format"],
        "v": f["v"],
        "cipher": f["cipher"],
        "kdf": {"name": f["kdf"]["name"], "hash": f["kdf"]["hash"], "iterations": f["kdf"]["iterations"]},
        "key": {"salt": f["key"]["salt"], "iv": f["key"]["iv"], "wrapped": f["key"]["wrapped"]},
        "iv": f["iv"],
    }
    return json.dumps(header, separators=(",", ":"), ensure_ascii=False).encode("utf-8")


def decrypt(text, password):
    f = json.loads(text)
    if f.get("format") != FORMAT or f.get("v") != 1 or f.get("cipher") != "AES-256-GCM":
        raise SystemExit("not a version 1 encrypted backup")
    if f["kdf"]["name"] != "PBKDF2" or f["kdf"]["hash"] != "SHA-256":
        raise SystemExit("unknown key derivation")
    iterations = f["kdf"]["iterations"]
    if not isinstance(iterations, int) or not 1 <= iterations <= 10_000_000:
        raise SystemExit("iterations out of range")
    key = AESGCM(kek(password, b64(f["key"]["salt"], 16), iterations))
    data_key = key.decrypt(b64(f["key"]["iv"], 12), b64(f["key"]["wrapped"], 48), None)
    plain = AESGCM(data_key).decrypt(b64(f["iv"], 12), b64(f["ciphertext"]), aad(f))
    return plain.decode("utf-8")


def encrypt(text, password, iterations):
    salt, key_iv, iv, data_key = os.urandom(16), os.urandom(12), os.urandom(12), AESGCM.generate_key(256)
    wrapped = AESGCM(kek(password, salt, iterations)).encrypt(key_iv, data_key, None)
    enc = lambda b: base64.b64encode(b).decode("ascii")
    f = {
        "ciphertext": None,
        "writer": "python-cryptography",
        "iv": enc(iv),
        "key": {"wrapped": enc(wrapped), "iv": enc(key_iv), "salt": enc(salt)},
        "kdf": {"iterations": iterations, "hash": "SHA-256", "name": "PBKDF2"},
        "cipher": "AES-256-GCM",
        "v": 1,
        "format": FORMAT,
    }
    f["ciphertext"] = enc(AESGCM(data_key).encrypt(iv, text.encode("utf-8"), aad(f)))
    return json.dumps(f, indent=1, ensure_ascii=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["decrypt", "encrypt"])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--password", required=True)
    parser.add_argument("--iterations", type=int, default=600_000)
    args = parser.parse_args()
    with open(args.input, encoding="utf-8") as source:
        text = source.read()
    password = secret(args.password)
    out = decrypt(text, password) if args.action == "decrypt" else encrypt(text, password, args.iterations)
    with open(args.output, "w", encoding="utf-8", newline="") as target:
        target.write(out)


if __name__ == "__main__":
    sys.exit(main())
