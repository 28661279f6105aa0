#!/usr/bin/env python3
"""Recomputes a password efuse pattern with hashlib, for the tests.

  password_check.py PATTERN PASSWORD OPTION
Reads the salt from the pattern, rebuilds all 512 bytes and exits non-zero
(naming the first differing offset) when they differ.
"""
import hashlib
import struct
import sys

LAYOUT = {  # option: (value at 12, efuse bits, record offset)
    "jtag": (0x300, (52,), 128),
    "usb": (0x300, (65,), 128),
    "scan": (0xC00, (51,), 160),
    "jtagusb": (0x300, (52, 65), 128),
}

pattern = open(sys.argv[1], "rb").read()
password, option = sys.argv[2].encode(), sys.argv[3]
kind, bits, at = LAYOUT[option]
salt = pattern[at + 28:at + 32]
digest = bytes(28)
for _ in range(32):
    digest = hashlib.sha224(digest + password + salt).digest()
want = bytearray(512)
struct.pack_into("<I", want, 12, kind)
for bit in bits:
    want[bit // 8] |= 1 << (bit % 8)
want[at:at + 32] = digest + salt
if len(pattern) != 512 or pattern != bytes(want):
    diff = next((i for i in range(min(len(pattern), 512)) if pattern[i] != want[i]), len(pattern))
    sys.exit("pattern differs at %d" % diff)
print(salt.hex())
