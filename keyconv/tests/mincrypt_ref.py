#!/usr/bin/env python3
"""Reference for the keyconv tests, independent of the converter's code.

  mincrypt_ref.py record KEY.pem OUT
      writes the 1036-byte mincrypt record of KEY.pem, with the numbers read
      from `openssl rsa -text`.
  mincrypt_ref.py craft KEY.pem MODE OUT.pem
      writes a traditional PEM RSA private key made from KEY.pem's numbers
      with one of them spoilt: MODE is even-modulus, huge-exponent or
      negative-modulus.
"""
import base64
import re
import struct
import subprocess
import sys

FIELDS = ["modulus", "publicExponent", "privateExponent", "prime1", "prime2",
          "exponent1", "exponent2", "coefficient"]


def key_numbers(pem):
    text = subprocess.run(["openssl", "rsa", "-in", pem, "-noout", "-text"],
                          check=True, capture_output=True, text=True).stdout
    numbers = {}
    current = None
    for line in text.splitlines():
        m = re.match(r"^(\w+):\s*(\d+)\s+\(0x[0-9a-f]+\)$", line)
        if m:
            numbers[m.group(1)] = int(m.group(2))
            current = None
            continue
        m = re.match(r"^(\w+):$", line)
        if m:
            current = m.group(1)
            numbers[current] = 0
            continue
        if current and line.startswith(" "):
            for byte in line.strip().rstrip(":").split(":"):
                numbers[current] = numbers[current] * 256 + int(byte, 16)
    return numbers


def record(pem, out):
    k = key_numbers(pem)
    n, e = k["modulus"], k["publicExponent"]
    words = (n.bit_length() + 31) // 32
    assert words in (32, 64, 128), words
    n0inv = (-pow(n, -1, 2**32)) % 2**32
    rr = pow(2, 2 * 32 * words, n)
    data = struct.pack("<II", words, n0inv)
    data += n.to_bytes(512, "little") + rr.to_bytes(512, "little")
    data += struct.pack("<I", e)
    assert len(data) == 1036
    with open(out, "wb") as f:
        f.write(data)


def der_length(n):
    if n < 0x80:
        return bytes([n])
    raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(raw)]) + raw


def der_integer(v):
    raw = v.to_bytes((v.bit_length() + 8) // 8, "big", signed=True)
    return b"\x02" + der_length(len(raw)) + raw


def craft(pem, mode, out):
    k = key_numbers(pem)
    if mode == "even-modulus":
        k["modulus"] += 1
    elif mode == "huge-exponent":
        k["publicExponent"] = 2**40 + 1
    elif mode == "negative-modulus":
        k["modulus"] = -k["modulus"]
    else:
        raise SystemExit("unknown mode " + mode)
    body = der_integer(0) + b"".join(der_integer(k[f]) for f in FIELDS)
    der = b"\x30" + der_length(len(body)) + body
    b64 = base64.b64encode(der).decode()
    lines = [b64[i:i + 64] for i in range(0, len(b64), 64)]
    with open(out, "w") as f:
        f.write("-----BEGIN RSA PRIVATE KEY-----\n" + "\n".join(lines) +
                "\n-----END RSA PRIVATE KEY-----\n")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "craft":
        craft(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        raise SystemExit(__doc__)
