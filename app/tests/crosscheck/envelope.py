#!/usr/bin/python3
"""Reads and writes the encrypted database envelope with Python's `cryptography`, written apart from
the page's code, so that a test can show both sides agree on the bytes and not only on their own reading.

  envelope.py open IN OUT (--password P | --recovery-key TEXT)
  envelope.py seal IN OUT --password P --recovery-key TEXT [--iterations N]

Secrets come from the environment variables named by the options' values when they start with "env:",
so they never appear in a process list.
"""
import argparse
import base64
import json
import os
import struct
import sys
import unicodedata

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

MAGIC = b"VEXILOR\x00"
RECOVERY_INFO = b"vexilor-recovery-v1"
ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ"


def secret(value):
    return os.environ[value[4:]] if value.startswith("env:") else value


def recovery_bytes(text):
    symbols = "".join(text.upper().replace("-", "").split())
    symbols = symbols.replace("O", "0").replace("I", "1").replace("L", "1")
    if len(symbols) != 32 or any(c not in ALPHABET for c in symbols):
        raise SystemExit("invalid recovery key")
    number = 0
    for c in symbols:
        number = (number << 5) | ALPHABET.index(c)
    return number.to_bytes(20, "big")


def password_kek(password, salt, iterations):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations)
    return kdf.derive(unicodedata.normalize("NFC", password).encode("utf-8"))


def recovery_kek(key_bytes, salt):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=RECOVERY_INFO).derive(key_bytes)


def open_envelope(data, password=None, recovery=None):
    if data[:8] != MAGIC:
        raise SystemExit("no envelope magic")
    (n,) = struct.unpack(">I", data[8:12])
    aad, ciphertext = data[: 12 + n], data[12 + n :]
    header = json.loads(data[12 : 12 + n].decode("utf-8"))
    if header["v"] != 1 or header["cipher"] != "AES-256-GCM":
        raise SystemExit("unexpected header")
    b64 = base64.b64decode
    if password is not None:
        slot = header["slots"]["password"]
        kek = password_kek(password, b64(slot["salt"]), header["kdf"]["iterations"])
    else:
        slot = header["slots"]["recovery"]
        kek = recovery_kek(recovery_bytes(recovery), b64(slot["salt"]))
    data_key = AESGCM(kek).decrypt(b64(slot["iv"]), b64(slot["wrapped"]), None)
    return AESGCM(data_key).decrypt(b64(header["iv"]), ciphertext, aad)


def seal_envelope(image, password, recovery, iterations):
    b64 = lambda b: base64.b64encode(b).decode("ascii")
    data_key = AESGCM.generate_key(bit_length=256)
    p_salt, p_iv, r_salt, r_iv, iv = (os.urandom(k) for k in (16, 12, 16, 12, 12))
    p_wrapped = AESGCM(password_kek(password, p_salt, iterations)).encrypt(p_iv, data_key, None)
    r_wrapped = AESGCM(recovery_kek(recovery_bytes(recovery), r_salt)).encrypt(r_iv, data_key, None)
    # Keys in another order than the page writes, spaces after separators and a key the format does not know.
    header = {
        "slots": {
            "recovery": {"wrapped": b64(r_wrapped), "iv": b64(r_iv), "salt": b64(r_salt), "kdf": "HKDF-SHA-256"},
            "password": {"iv": b64(p_iv), "wrapped": b64(p_wrapped), "salt": b64(p_salt)},
        },
        "writer": "python-cryptography",
        "kdf": {"iterations": iterations, "hash": "SHA-256", "name": "PBKDF2"},
        "iv": b64(iv),
        "cipher": "AES-256-GCM",
        "v": 1,
    }
    text = json.dumps(header, separators=(", ", ": ")).encode("utf-8")
    prefix = MAGIC + struct.pack(">I", len(text)) + text
    return prefix + AESGCM(data_key).encrypt(iv, image, prefix)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["open", "seal"])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--password")
    parser.add_argument("--recovery-key")
    parser.add_argument("--iterations", type=int, default=600000)
    args = parser.parse_args()
    with open(args.input, "rb") as f:
        data = f.read()
    password = secret(args.password) if args.password else None
    recovery = secret(args.recovery_key) if args.recovery_key else None
    if args.action == "open":
        out = open_envelope(data, password=password, recovery=None if password is not None else recovery)
    else:
        out = seal_envelope(data, password, recovery, args.iterations)
    with open(args.output, "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
