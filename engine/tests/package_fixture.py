#!/usr/bin/env python3
"""Builds a 6976-byte key package from the layouts alone, for the signer tests:
the user key as a 4680-byte key file, a keymax whose root matrix lists the
root key four times and whose user matrix lists the user key four times,
signed with the root key by `openssl pkeyutl`, and a random AES key.

usage: package_fixture.py USER.pem ROOT.pem OUT.pkg
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import keytool  # noqa: E402


def key_file(pem, out):
    subprocess.run([sys.executable, os.path.join(HERE, "keyfile_fixture.py"), "ned", pem, out], check=True)


def full_entry_and_blob(path):
    minrsa = keytool.minrsa(path)
    words = struct.unpack_from("<I", minrsa, 1032)[0]
    kind = {32: (1, b"R1SA"), 64: (2, b"R2SA"), 128: (3, b"R4SA")}[words]
    items = [(1, 40, 512), (2, 552, 4), (9, 556, 512), (13, 1068, 4), (2, 1072, 4)]
    blob = b"".join(struct.pack("<HHHH", t, o, n, 0) for t, o, n in items) + minrsa
    entry = b"@KEY" + struct.pack("<IBBBB", 48 + len(blob), 1, kind[0], 48, 0) + kind[1]
    entry += struct.pack("<BBHHHHHI", 5, 8, 0, 624, len(blob), 664, len(blob) - 40, 0) + b"2026121600000000"
    return entry, blob, 4 * words, kind[0]


def main():
    user_pem, root_pem, out = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        user, root = os.path.join(tmp, "user.ned"), os.path.join(tmp, "root.ned")
        key_file(user_pem, user)
        key_file(root_pem, root)
        payload = keytool.matrix([root] * 4) + keytool.matrix([user] * 4)
        entry, blob, length, ktype = full_entry_and_blob(root)
        key_area = entry + blob + bytes(1256 - 48 - len(blob))
        total = 64 + 512 + len(key_area) + len(payload)
        hashed = 64 + length
        header = b"@QVL" + struct.pack("<IBBBB" + "I" * 13, total, 64, 0, 1, 1, 0, 1, 64, 512, hashed, ktype,
                                       576, len(key_area), total - hashed, 0, 576 + len(key_area),
                                       len(payload), 0)
        block = bytearray(header + bytes(512) + key_area + payload)
        digest = hashlib.sha256(bytes(block[:64]) + bytes(block[hashed:])).digest()
        dfile = os.path.join(tmp, "digest")
        open(dfile, "wb").write(digest)
        sig = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", root_pem, "-pkeyopt", "digest:sha256",
                              "-in", dfile], stdout=subprocess.PIPE, check=True).stdout
        block[64:64 + len(sig)] = sig
        keymax = bytes(16) + bytes(block)
        assert len(keymax) == 2264
        data = open(user, "rb").read() + keymax + os.urandom(32)
        assert len(data) == 6976
        open(out, "wb").write(data)


main()
