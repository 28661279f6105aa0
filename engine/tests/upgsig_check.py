#!/usr/bin/env python3
"""Independent check of an UpgradeSignature, for the tests.

  upgsig_check.py PEM PACKAGE SIGNED
      PEM is the package's user key. Reads the last 512 bytes of SIGNED back
      with pow(c, e, n) per modulus-sized piece, checks every field of the
      plain record against the content and the package, then signs the
      record again with pow(m, d, n) and requires the trailer byte for byte.
      Prints "ok" on success.
"""
import hashlib
import sys

from keyfile_fixture import read_key


def main(pem, package, signed):
    k = read_key(pem)
    n, e, d = k["N"], k["E"], k["D"]
    k = (n.bit_length() + 7) // 8
    data = open(signed, "rb").read()
    pkg = open(package, "rb").read()
    content, trailer = data[:-512], data[-512:]
    record = b"".join(pow(int.from_bytes(trailer[i:i + k], "big"), e, n).to_bytes(k, "big")
                      for i in range(0, 512, k))
    root = pkg[4680 + 1848:4680 + 2056]
    root_hash = hashlib.sha256(b"".join(root[16 + 48 * i + 16:16 + 48 * i + 48] for i in range(4))).digest()
    want = bytearray(512)
    want[16:48] = hashlib.sha256(content).digest()
    want[48:80] = root_hash
    want[80:112] = pkg[6944:]
    for at in (132, 260, 388):
        assert record[at] != 0, "random byte at %d is zero" % at
        want[at] = record[at]
    assert record == bytes(want), "record differs at %d" % next(i for i in range(512) if record[i] != want[i])
    again = b"".join(pow(int.from_bytes(record[i:i + k], "big"), d, n).to_bytes(k, "big")
                     for i in range(0, 512, k))
    assert again == trailer, "trailer not re-derived byte for byte"
    print("ok")


if __name__ == "__main__":
    main(*sys.argv[1:4])
