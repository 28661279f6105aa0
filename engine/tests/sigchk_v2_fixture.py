#!/usr/bin/env python3
"""Builds a v2 secured bootloader image for the sigchk tests, from the layout
alone: no writer of the engine produces this form.

usage: sigchk_v2_fixture.py OUT BL2AREA HEADERKEY PART... [OPTION...]
  BL2AREA    the encrypted 64 KiB BL2 area (keymax, then the BL2 block)
  HEADERKEY  PKCS#1 PEM of the BL2 signer: it transforms the header's block
  PART       INDEX:NAME:KEY.pem, a part at entry INDEX (0 to 9) of type NAME
             (bl30 to bl33), its block transformed with KEY
options, each spoiling one thing of a well-formed image:
  --plain INDEX       that part's block is left untransformed
  --wrong-hash INDEX  the header's key hash for that entry names no key block
  --long-len INDEX    that part's key block claims 128 words for its modulus
  --short-size INDEX  that part's entry gives a size 512 bytes short
  --short-header 0    the header's payload stops at 13824 bytes, inside its key blocks
Prints "part INDEX OFFSET SIZE" for each part: where its area lies in the image.

Layout: BL2AREA, then at 0x10000 the header area (16 KiB) and the part areas
from 0x14000, each 512-aligned. The header and every part is an
EncryptedPayload: a ControlBlock, then the AES-256-CBC payload (by openssl
enc, random key and IV) with its first 512 bytes moved to the end; the block
holds the SHA-256 of the encrypted payload and is transformed piece by piece
(key length each) with the private exponent, pow(x, d, n). The header's
plain payload: ten part entries at 16 (UUID, offset from 16 KiB before the
header, size), key hashes per entry at 3200, key blocks (MinRsaKey, hash at
1048) at 3520; a key's hash is the SHA-256 of its modulus words and exponent.
"""
import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keyfile_fixture  # noqa: E402
import keytool  # noqa: E402

HEADER_AT = 0x10000
HEADER_AREA = 16384
OFFSET_BASE = 0x4000
UUIDS = {
    "bl30": "9766fd3d89bee849ae5d78a140608213",
    "bl31": "47d4086d4cfe98469b952950cbbd5a00",
    "bl32": "05d0e18953dc13478d2b500a4b7a3e38",
    "bl33": "d6d0eea7fcead54b97829934f234b6e4",
}


class Key:
    def __init__(self, path):
        k = keyfile_fixture.read_key(path)
        self.n, self.d = k["N"], k["D"]
        self.length = (self.n.bit_length() + 7) // 8
        self.minrsa = keytool.minrsa_of(self.n, k["E"].to_bytes(4, "little"), self.length // 4)
        self.hash = hashlib.sha256(self.minrsa[:self.length] + self.minrsa[512:516]).digest()


def aes_encrypt(data, key, iv):
    return subprocess.run(["openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()],
                          input=data, stdout=subprocess.PIPE, check=True).stdout


def transform(block, key):
    """The signer's side: random bytes at 8, the ImageInfoHeader copy cleared,
    random filler from 336 with a zero wherever a piece starts, then each
    piece replaced by its private-key result."""
    b = bytearray(block)
    b[8:12] = os.urandom(4)
    b[256:336] = bytes(80)
    for at in range(336, 512):
        b[at] = 0 if at % key.length == 0 else os.urandom(1)[0]
    out = b""
    for at in range(0, 512, key.length):
        x = int.from_bytes(b[at:at + key.length], "big")
        assert x < key.n
        out += pow(x, key.d, key.n).to_bytes(key.length, "big")
    return out


def encrypted_payload(plain, key, plain_block=False):
    """An EncryptedPayload of `plain` (padded to 512) signed with `key`."""
    plain += bytes(-len(plain) % 512)
    aes, iv = os.urandom(32), os.urandom(16)
    enc = aes_encrypt(plain, aes, iv)
    size = len(enc)
    block = bytearray(512)
    struct.pack_into("<HHHH", block, 0, 0, 512, 1, 1)
    block[12:16] = b"QVLC"
    struct.pack_into("<IIII", block, 16, size, 512, size, size)
    block[32:64] = hashlib.sha256(enc).digest()
    block[64:96] = aes
    block[96:112] = iv
    struct.pack_into("<H", block, 250, 512)
    block[252:256] = b"QVLC"
    block = bytes(block) if plain_block else transform(block, key)
    return block + enc[512:] + enc[:512]


def main(argv):
    out, bl2_path, header_key = argv[1:4]
    parts, options, rest = [], {}, argv[4:]
    while rest:
        if rest[0].startswith("--"):
            options[rest[0]] = int(rest[1])
            rest = rest[2:]
        else:
            index, name, path = rest[0].split(":", 2)
            parts.append((int(index), name, Key(path)))
            rest = rest[1:]
    bl2 = open(bl2_path, "rb").read()
    assert len(bl2) == HEADER_AT, "BL2 area"

    header = bytearray(14336)
    areas, at = b"", HEADER_AT + HEADER_AREA
    blocks = []
    for index, name, key in parts:
        area = encrypted_payload(os.urandom(900 + 100 * index), key, options.get("--plain") == index)
        size = len(area) - (512 if options.get("--short-size") == index else 0)
        struct.pack_into("<16sQQ", header, 16 + 40 * index, bytes.fromhex(UUIDS[name]),
                         at - HEADER_AT + OFFSET_BASE, size)
        print("part", index, at, len(area))
        header[3200 + 32 * index:3232 + 32 * index] = key.hash
        if options.get("--wrong-hash") == index:
            header[3200 + 32 * index] ^= 1
        if key.hash not in [b[1] for b in blocks]:
            minrsa = key.minrsa
            if options.get("--long-len") == index:
                minrsa = minrsa[:1032] + struct.pack("<I", 128)
            blocks.append((minrsa, key.hash))
        area += bytes(-len(area) % 512)
        areas += area
        at += len(area)
    for j, (minrsa, key_hash) in enumerate(blocks):
        header[3520 + 1080 * j:3520 + 1080 * j + 1036] = minrsa
        header[3520 + 1080 * j + 1048:3520 + 1080 * (j + 1)] = key_hash
    if "--short-header" in options:
        header = header[:13824]
    head = encrypted_payload(bytes(header), Key(header_key))
    head += bytes(HEADER_AREA - len(head))
    with open(out, "wb") as f:
        f.write(bl2 + head + areas)


if __name__ == "__main__":
    main(sys.argv)
