#!/usr/bin/env python3
"""Independent reader of the engine's encrypted payloads, for the tests.

  payload_check.py decode PAYLOAD PLAIN_OUT
      checks the control block, the digest of the encrypted bytes, undoes
      the move of the first 512 bytes and decrypts with `openssl enc -d`.
  payload_check.py lz4 DATA RAW_OUT
      checks an LZ4C header (magics, size, header digest) and decompresses
      its data with the `lz4` tool (wrapped in the legacy frame format).
Prints "key=<hex> iv=<hex> L=<n>" (decode) and exits non-zero on any fault.
"""
import hashlib
import struct
import subprocess
import sys


def fail(msg):
    sys.exit("payload_check: " + msg)


def decode(path, out):
    data = open(path, "rb").read()
    if len(data) < 1024 or len(data) % 512:
        fail("size %d" % len(data))
    cb = data[:512]
    zero0, size, enc_flag, version = struct.unpack_from("<4H", cb, 0)
    if cb[12:16] != b"QVLC" or cb[252:256] != b"QVLC":
        fail("magic")
    if (zero0, size, enc_flag, version) != (0, 512, 1, 1):
        fail("header words %r" % ((zero0, size, enc_flag, version),))
    length, offset, hashed, encrypted = struct.unpack_from("<4I", cb, 16)
    if struct.unpack_from("<H", cb, 250)[0] != 512 or offset != 512:
        fail("size/offset")
    if not (length == hashed == encrypted == len(data) - 512) or length % 512:
        fail("lengths %d %d %d for file %d" % (length, hashed, encrypted, len(data)))
    stamp = cb[136:163]
    if not stamp.startswith(b"AES-CBC") or stamp[26] != 0:
        fail("stamp %r" % stamp)
    if any(cb[176:250]) or any(cb[8:12]) or any(cb[112:136]) or any(cb[336:512]):
        fail("reserved bytes not zero")
    enc = data[length:length + 512] + data[512:length]
    if hashlib.sha256(enc).digest() != cb[32:64]:
        fail("digest")
    key, iv = cb[64:96].hex(), cb[96:112].hex()
    plain = subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-nopad", "-K", key, "-iv", iv],
                           input=enc, stdout=subprocess.PIPE, check=True).stdout
    open(out, "wb").write(plain)
    print("key=%s iv=%s L=%d info=%s" % (key, iv, length, cb[256:336].hex()))


def lz4(path, out):
    data = open(path, "rb").read()
    h = data[:128]
    if h[0:4] != b"LZ4C" or h[92:96] != b"LZ4C" or struct.unpack_from("<HH", h, 4) != (0, 128):
        fail("lz4c header")
    raw_size, packed = struct.unpack_from("<II", h, 8)
    if hashlib.sha256(h[:96]).digest() != h[96:128]:
        fail("header digest")
    if any(h[65:80]) or h[91] != 0 or len(h[48:65].rstrip(b"\0")) != 16:
        fail("header fill")
    if 128 + packed > len(data):
        fail("compressed size past the end")
    # Legacy frame: magic, then one block with its 32-bit size (raw <= 8 MiB).
    frame = struct.pack("<II", 0x184C2102, packed) + data[128:128 + packed]
    raw = subprocess.run(["lz4", "-d", "-c", "-q"], input=frame, stdout=subprocess.PIPE, check=True).stdout
    if len(raw) != raw_size:
        fail("raw size %d, header says %d" % (len(raw), raw_size))
    want = hashlib.sha256(raw).digest() if raw_size % 16 == 0 else bytes(32)
    if h[16:48] != want:
        fail("raw digest")
    open(out, "wb").write(raw)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("decode", "lz4"):
        fail(__doc__)
    (decode if sys.argv[1] == "decode" else lz4)(sys.argv[2], sys.argv[3])
