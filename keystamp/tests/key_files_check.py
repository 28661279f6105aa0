#!/usr/bin/env python3
"""Independent checks of the key pages' results, read straight from the bytes.

  key_files_check.py keyset FOLDER BITS EXP
      the five files of a key set: NED, NEX and NXD of 4680 bytes whose
      records hold one consistent RSA key of BITS bits with exponent EXP, the
      text key whose value lines repeat the records, a 32-byte AES key.
  key_files_check.py package PACKAGE USERKEY KEYMAX AES
      a 6976-byte key package: user key, keymax and AES key, byte for byte.
  key_files_check.py pattern PATTERN KEYMAX AES
      a plain 512-byte efuse pattern: the AES key at 32 and the root-key hash
      (SHA-256 over the four key hashes of the keymax's root matrix) at 320.

Prints what is wrong and exits 1, or exits 0.
"""
import hashlib
import math
import os
import sys

RECORD = 552
KEY_FILE = 4680
NAMES = ["N", "E", "D", "P", "Q", "DP", "DQ", "QP"]


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def records(data, key_records):
    """(value, count, bytes) of the eight records; those in key_records hold
    a component and end in four zero bytes (the random record does not)."""
    out = []
    for i in range(8):
        rec = data[i * RECORD:(i + 1) * RECORD]
        count = int.from_bytes(rec[544:548], "little")
        if i in key_records and rec[548:552] != b"\0\0\0\0":
            fail("record %d: bytes 548..551 not zero" % i)
        if count > 136:
            fail("record %d: count %d" % (i, count))
        out.append((int.from_bytes(rec[:4 * count], "little"), count, rec))
    return out


def check_keyset(folder, bits, exp):
    n = bits // 1024
    paths = {k: os.path.join(folder, name % n) for k, name in
             [("ned", "ned.k%da"), ("nex", "nex.k%de"), ("nxd", "nxd.k%dd"),
              ("txt", "txt.k%dt"), ("aes", "k%d.aes")]}
    for key in ("ned", "nex", "nxd"):
        if os.path.getsize(paths[key]) != KEY_FILE:
            fail("%s is not %d bytes" % (paths[key], KEY_FILE))
    if os.path.getsize(paths["aes"]) != 32:
        fail("AES key is not 32 bytes")

    ned = records(read(paths["ned"]), range(8))
    v = {name: ned[i][0] for i, name in enumerate(NAMES)}
    N, E, D, P, Q = v["N"], v["E"], v["D"], v["P"], v["Q"]
    if N.bit_length() != bits:
        fail("N has %d bits" % N.bit_length())
    if E != exp:
        fail("E is %#x" % E)
    if P * Q != N:
        fail("N != P * Q")
    lam = (P - 1) * (Q - 1) // math.gcd(P - 1, Q - 1)
    if (D * E) % lam != 1:
        fail("D is not the inverse of E")
    if v["DP"] != D % (P - 1) or v["DQ"] != D % (Q - 1) or (v["QP"] * Q) % P != 1:
        fail("CRT values do not match")
    counts = [r[1] for r in ned]
    half = bits // 64
    if counts != [bits // 32, 1, bits // 32, half, half, half, half, half]:
        fail("NED counts %s" % counts)
    msg = 0x1234567
    if pow(pow(msg, D, N), E, N) != msg:
        fail("private and public operations do not invert")

    nex = records(read(paths["nex"]), (0, 1))
    if nex[0][0] != N or nex[1][0] != E:
        fail("NEX does not hold N and E of the NED")
    if len({r[2] for r in nex[2:8]}) != 1 or nex[2][1] != 64:
        fail("NEX records D..QP are not six copies of the random record")
    nxd = records(read(paths["nxd"]), (0, 2, 3, 4, 5, 6, 7))
    if nxd[0][0] != N or [r[0] for r in nxd[2:8]] != [v[k] for k in NAMES[2:]]:
        fail("NXD does not hold N, D, P, Q, DP, DQ, QP of the NED")

    for key, tag in (("ned", "@@@@RSA%04d#E%04X@qvl_rsa_key_all_NED@@@@" % (bits, exp)),
                     ("nex", "@@@@RSA%04d#E%04X@qvl_rsa_key_pub_NEX@@@@" % (bits, exp)),
                     ("nxd", "@@@@RSA%04d@qvl_rsa_key_prv_NXD@@@@" % bits)):
        trailer = read(paths[key])[4416:]
        if trailer.split(b"\0")[:2] != [paths[key].encode(), tag.encode()]:
            fail("%s trailer is %r" % (key, trailer[:120]))

    lines = read(paths["txt"]).decode("ascii").split("\n")
    for i, name in enumerate(NAMES):
        want = "%s = %s" % (name, ned[i][2][:4 * ned[i][1]][::-1].hex().upper())
        if lines[i] != want:
            fail("text key line %d is %r" % (i, lines[i][:40]))


def check_package(package, userkey, keymax, aes):
    data = read(package)
    if len(data) != 6976:
        fail("package is %d bytes" % len(data))
    if data[:4680] != read(userkey).ljust(4680, b"\0"):
        fail("package does not start with the user key")
    if data[4680:6944] != read(keymax):
        fail("package does not hold the keymax at 4680")
    if data[6944:] != read(aes)[-32:]:
        fail("package does not end with the AES key")


def root_key_hash(keymax):
    data = read(keymax)
    if len(data) != 2264:
        fail("keymax is %d bytes" % len(data))
    root = data[1848:2056]
    if root[:4] != b"@KMX" or root[12] != 4 or root[13] != 48:
        fail("no root key matrix at 1848")
    return hashlib.sha256(b"".join(root[16 + 48 * i + 16:16 + 48 * i + 48]
                                   for i in range(4))).digest()


def check_pattern(pattern, keymax, aes):
    data = read(pattern)
    if len(data) != 512:
        fail("pattern is %d bytes" % len(data))
    if data[32:64] != read(aes)[-32:]:
        fail("pattern does not carry the AES key at 32")
    if data[320:352] != root_key_hash(keymax):
        fail("pattern does not carry the root-key hash at 320")


def main(argv):
    if len(argv) == 5 and argv[1] == "keyset":
        check_keyset(argv[2], int(argv[3]), int(argv[4], 0))
    elif len(argv) == 6 and argv[1] == "package":
        check_package(*argv[2:])
    elif len(argv) == 5 and argv[1] == "pattern":
        check_pattern(*argv[2:])
    else:
        fail("usage: see the top of this file")
    print("OK")


if __name__ == "__main__":
    main(sys.argv)
