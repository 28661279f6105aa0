#!/usr/bin/env python3
"""Independent reader and builder of efuse patterns, for the tests.

  efuse_check.py unprotect PEM IN OUT
      Takes the protection off a 1024-byte EncryptedEfusePattern with the
      public half of the RSA key in PEM: pow() over each 256-byte piece of
      the block, then `openssl enc -d` of the 512 encrypted bytes with the
      block's AES key (at 64) and IV (at 96). Writes the 512 plain bytes.
  efuse_check.py expect OUT [--package P] [--keymax K] [--aes A] [--m4 P2]
      Writes the 512-byte pattern efsgen must build from those sources.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

from keyfile_fixture import read_key


def unprotect(pem, src, out):
    k = read_key(pem)
    n, e = k["N"], k["E"]
    data = open(src, "rb").read()
    assert len(data) == 1024, "protected pattern is %d bytes" % len(data)
    block = b""
    for at in (0, 256):
        c = int.from_bytes(data[at:at + 256], "big")
        assert c < n, "piece at %d not below the modulus" % at
        block += pow(c, e, n).to_bytes(256, "big")
    assert block[12:16] == b"QVLC" and block[252:256] == b"QVLC", "no control block"
    assert block[256:336] == bytes(80), "bytes 256..335 not cleared"
    assert hashlib.sha256(data[512:]).digest() == block[32:64], "payload digest"
    key, iv = block[64:96], block[96:112]
    with tempfile.TemporaryDirectory() as tmp:
        enc, dec = os.path.join(tmp, "enc"), os.path.join(tmp, "dec")
        open(enc, "wb").write(data[512:])
        subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex(),
                        "-in", enc, "-out", dec], check=True)
        open(out, "wb").write(open(dec, "rb").read())


def root_hash(keymax):
    root = keymax[2264 - 416:2264 - 208]
    assert root[:4] == b"@KMX"
    return hashlib.sha256(b"".join(root[16 + 48 * i + 16:16 + 48 * i + 48] for i in range(4))).digest()


def expect(out, opts):
    p = bytearray(512)

    def bits(*numbers):
        for n in numbers:
            p[160 + n // 8] |= 1 << (n % 8)

    aes, keymax = None, None
    if "--package" in opts:
        pkg = open(opts["--package"], "rb").read()
        keymax, aes = pkg[4680:4680 + 2264], pkg[6944:]
    else:
        keymax = open(opts["--keymax"], "rb").read()
        if "--aes" in opts:
            aes = open(opts["--aes"], "rb").read()
    bits(0, 2, 40, 41, 42, 148, 149)
    if aes is not None:
        p[32:64] = aes
        bits(1, 3, 130, 131)
    p[320:352] = root_hash(keymax)
    if "--m4" in opts:
        m4 = open(opts["--m4"], "rb").read()
        p[80:96] = m4[6944:6960]
        p[352:384] = root_hash(m4[4680:4680 + 2264])
        bits(4, 5, 133, 150, 151)
    open(out, "wb").write(bytes(p))


def main(argv):
    if argv[1] == "unprotect":
        unprotect(*argv[2:5])
    elif argv[1] == "expect":
        rest = argv[3:]
        expect(argv[2], dict(zip(rest[::2], rest[1::2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
