#!/usr/bin/env python3
"""Independent reference of the bootloader image layout for the tests.

  bootimg_ref.py fixture DIR
      writes the parts of the tests into DIR: bl2 (70000 bytes), BL3x package
      fixtures bl30 to bl33 ([256-byte "BL3X-HDR" info block] for bl31 and
      bl32, 1168-byte key area with a pseudo MinRsaKey at 88, 656-byte header,
      payload padded as the BL3x signer pads it) and the DDR firmware blobs
      ddr0 and ddr3 (SHA-256 of the rest, "@DFM" descriptor, payload; the one
      of ddr3 exactly 32 KiB)
  bootimg_ref.py image OUT [aes=HEX] bl2=F [bl30=F ...] [ddr=F,F,...] [:: OUT ...]
      the expected image of each job; signed (aes given): key blocks with the
      AES key and the header left plain with its signature area zero
  bootimg_ref.py split IMAGE
      prints "type offset size" of each present part entry of a plain header
"""
import hashlib
import random
import struct
import sys

HDR = 0x10000
PART_UUIDS = ["3dfd6697-be89-49e8-ae5d-78a140608213", "6d08d447-fe4c-4698-9b95-2950cbbd5a00",
              "89e1d005-dc53-4713-8d2b-500a4b7a3e38", "a7eed0d6-eafc-4bd5-9782-9934f234b6e4"]
KEY_UUIDS = ["86141df4-95cb-11e6-8488-842b2b01ca38", "c2cc5648-85cc-11e6-a536-3c970e97a0ee",
             "33b0afca-85ce-11e6-8c32-002219c7772f", "b848a134-90bc-11e6-8fef-a4badb19de03",
             "5dd6598e-8b5e-11e6-bcb5-f0def1837296"]
DEFAULTS = [(0x1100000, 0, 0, 0, 0), (0x10100000, 0x5000000, 0x5100000, 0x300000, 0x200000),
            (0x5300000, 0x5300000, 0x5300000, 0x2000000, 0x1400000), (0x1000000, 0, 0, 0, 0)]


def uuid_le(text):
    b = bytes.fromhex(text.replace("-", ""))
    return b[3::-1] + b[5:3:-1] + b[7:5:-1] + b[8:]


def rnd(seed, n):
    return random.Random(seed).randbytes(n)


def pkg(out, seed, n, info=False):
    seed = int(seed)
    data = b""
    if info:
        descriptor = rnd(seed + 1, 32)
        iih = struct.pack("<I", 0x12348765) + rnd(seed + 2, 76)
        data = b"BL3X-HDR" + struct.pack("<II", 0, 256) + descriptor + iih + bytes(128)
    key_area = b"@KEY" + struct.pack("<I", 1168) + bytes(80) + rnd(seed + 3, 1036) + bytes(44)
    n = int(n)
    padded = (n + 1167) // 512 * 512 - 656
    data += key_area + rnd(seed + 4, 656) + rnd(seed + 5, n) + bytes(padded - n)
    open(out, "wb").write(data)


def fixture(d):
    open(d + "/bl2", "wb").write(rnd(1, 70000))
    pkg(d + "/bl30", 10, 2000)
    pkg(d + "/bl31", 20, 5000, True)
    pkg(d + "/bl32", 30, 3000, True)
    pkg(d + "/bl33", 40, 9000)
    ddr(d + "/ddr0", 50, 1000)
    ddr(d + "/ddr3", 60, 32768)


def ddr(out, seed, n):
    desc = b"@DFM" + rnd(int(seed), 60)
    rest = desc + rnd(int(seed) + 1, int(n))
    open(out, "wb").write(hashlib.sha256(rest).digest() + rest)


def image(out, args):
    opts = dict(a.split("=", 1) for a in args)
    aes = bytes.fromhex(opts["aes"]) if "aes" in opts else None
    img = bytearray(open(opts["bl2"], "rb").read()[:0x10000])
    assert len(img) == 0x10000
    h = bytearray(16384)
    struct.pack_into("<II", h, 16, 0xAA640001, 0x12345678)
    h[6032:6036] = b"@DFM"
    r = 16384
    body = bytearray()
    blobs = [f for f in opts.get("ddr", "").split(",") if f]
    for i, f in enumerate(blobs):
        blob = open(f, "rb").read()
        payload = blob[96:]
        s = (len(payload) + 16383) // 16384 * 16384
        payload += bytes(s - len(payload))
        d = bytearray(blob[32:96])
        struct.pack_into("<II", d, 8, r, s)
        d[32:64] = hashlib.sha256(payload).digest()
        h[6048 + 64 * i:6048 + 64 * i + 64] = d
        body += payload
        r += s
    struct.pack_into("<H", h, 6036, len(blobs))
    for i, u in enumerate(KEY_UUIDS):
        h[192 + 40 * i:192 + 40 * i + 40] = uuid_le(u) + struct.pack("<QQQ", 392 + 1128 * i, 1128, 0)
    for i, name in enumerate(["bl30", "bl31", "bl32", "bl33"]):
        kb = 392 + 1128 * i
        h[kb + 8:kb + 40] = struct.pack("<QQQII", *DEFAULTS[i])
        if name not in opts:
            h[32 + 40 * i:72 + 40 * i] = uuid_le(PART_UUIDS[i]) + struct.pack("<QQQ", r, 0, 0)
            h[192 + 40 * i:232 + 40 * i] = bytes(40)
            continue
        p = open(opts[name], "rb").read()
        k, dat = 88, 1168
        if p[0:8] == b"BL3X-HDR" and struct.unpack_from("<I", p, 48)[0] == 0x12348765 and \
                struct.unpack_from("<I", p, 12)[0] == 256:
            k, dat = k + 256, dat + 256
            h[kb + 8:kb + 40] = p[16:48]
        if i == 0:
            dat += 656
        area = p[dat:]
        h[32 + 40 * i:72 + 40 * i] = uuid_le(PART_UUIDS[i]) + struct.pack("<QQQ", r, len(area), 0)
        if aes:
            h[kb + 40:kb + 76] = struct.pack("<I", 256) + aes
        h[kb + 92:kb + 1128] = p[k:k + 1036]
        body += area
        r += len(area)
    if not aes:
        h[16352:16384] = hashlib.sha256(h[16:16352]).digest()
    img += h + body
    open(out, "wb").write(img)


def split(path):
    img = open(path, "rb").read()
    names = {uuid_le(u)[:4]: n for u, n in zip(PART_UUIDS, ["bl30", "bl31", "bl32", "bl33"])}
    for i in range(4):
        e = img[HDR + 32 + 40 * i:HDR + 72 + 40 * i]
        off, size = struct.unpack_from("<QQ", e, 16)
        if size:
            print(names.get(e[:4], "?"), off, size)


if __name__ == "__main__":
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "fixture":
        fixture(sys.argv[2])
    elif cmd == "image":
        jobs = [[]]
        for a in sys.argv[2:]:
            if a == "::":
                jobs.append([])
            else:
                jobs[-1].append(a)
        for j in jobs:
            image(j[0], j[1:])
    elif cmd == "split":
        split(sys.argv[2])
    else:
        sys.exit(__doc__)
