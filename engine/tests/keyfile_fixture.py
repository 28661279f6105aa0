#!/usr/bin/env python3
"""Writes an RSA key given as a PKCS#1 PEM (openssl genrsa -traditional) in
the engine's key-file layouts, from the layouts alone, so that the engine's
loader is checked against bytes its own writers did not produce.

usage: keyfile_fixture.py FORM KEY.pem OUT
FORM: ned nex nxd three1920 three1696 package txt pem pem-crlf numbers
"""
import base64
import os
import sys

NAMES = ["N", "E", "D", "P", "Q", "DP", "DQ", "QP"]


def der_ints(der):
    """The INTEGERs of a DER SEQUENCE, in order."""
    def length(pos):
        first = der[pos]
        if first < 0x80:
            return first, pos + 1
        n = first & 0x7F
        return int.from_bytes(der[pos + 1:pos + 1 + n], "big"), pos + 1 + n
    assert der[0] == 0x30
    _, pos = length(1)
    out = []
    while pos < len(der):
        assert der[pos] == 0x02
        n, pos = length(pos + 1)
        out.append(int.from_bytes(der[pos:pos + n], "big"))
        pos += n
    return out


def read_key(path):
    text = open(path).read()
    begin, end = "-----BEGIN RSA PRIVATE KEY-----", "-----END RSA PRIVATE KEY-----"
    body = "".join(text[text.index(begin) + len(begin):text.index(end)].split())
    ints = der_ints(base64.b64decode(body))
    assert ints[0] == 0, "version"
    return dict(zip(NAMES, ints[1:9]))


def words(x):
    return max(1, (x.bit_length() + 31) // 32) if x else 0


def record(x, count=None):
    count = words(x) if count is None else count
    value = x.to_bytes(4 * count, "little") if count else b""
    return value + os.urandom(544 - len(value)) + count.to_bytes(4, "little") + b"\0" * 4


def random_record():
    return os.urandom(544) + (64).to_bytes(4, "little") + b"\0" * 4


def trailer(size, text):
    raw = text.encode() + b"\0"
    return raw + os.urandom(size - len(raw))


def fixed_der(k):
    """The engine's fixed-length RSAPrivateKey: every value at 4 x its words."""
    def integer(x, nbytes):
        v = x.to_bytes(nbytes, "big")
        if nbytes == 3:
            return b"\x02\x03" + v
        if v[0] >= 0x80:
            v = b"\0" + v
        n = len(v)
        if n < 0x80:
            hdr = bytes([0x02, n])
        elif n < 0x100:
            hdr = bytes([0x02, 0x81, n])
        else:
            hdr = bytes([0x02, 0x82, n >> 8, n & 0xFF])
        return hdr + v
    body = b"\x02\x01\x00"
    for name in NAMES:
        body += integer(k[name], 3 if name == "E" else 4 * words(k[name]))
    return b"\x30\x82" + len(body).to_bytes(2, "big") + body


def pem(k, eol):
    text = base64.b64encode(fixed_der(k)).decode()
    lines = ["-----BEGIN RSA PRIVATE KEY-----"]
    lines += [text[i:i + 64] for i in range(0, len(text), 64)]
    lines += ["-----END RSA PRIVATE KEY-----", "-----BEGIN QUARVEL HELP INFO-----", "fixture",
              "-----END QUARVEL HELP INFO-----"]
    return (eol.join(lines) + eol).encode()


def main():
    form, src, out = sys.argv[1:4]
    k = read_key(src)
    recs = [record(k[n]) for n in NAMES]
    bits = k["N"].bit_length()
    if form == "ned":
        data = b"".join(recs) + trailer(264, out + "\0@@@@RSA%04d#E%04X@qvl_rsa_key_all_NED@@@@" % (bits, k["E"]))
    elif form == "nex":
        rnd = random_record()
        data = recs[0] + recs[1] + rnd * 6 + trailer(264, out)
    elif form == "nxd":
        data = recs[0] + random_record() + b"".join(recs[2:]) + trailer(264, out)
    elif form == "three1920":
        data = b"".join(recs[:3]) + trailer(264, out)
    elif form == "three1696":
        data = b"".join(recs[:3]) + trailer(40, "k")
    elif form == "package":
        data = b"".join(recs) + os.urandom(6976 - 4416)
    elif form == "txt":
        lines = ["%s = %s" % (n, k[n].to_bytes(4 * words(k[n]), "big").hex().upper()) for n in NAMES]
        data = ("\n".join(lines) + "\n\n# only the value lines are read\n").encode()
    elif form in ("pem", "pem-crlf"):
        data = pem(k, "\r\n" if form == "pem-crlf" else "\n")
    elif form == "numbers":
        data = "".join("%s=%X\n" % (n, k[n]) for n in NAMES).encode()
    else:
        sys.exit("unknown form " + form)
    open(out, "wb").write(data)


if __name__ == "__main__":
    main()
