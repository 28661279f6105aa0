#!/usr/bin/env python3
"""Independent reader of a secured bootloader image written by bootsig,
checked part by part against the unsigned image it was made from. AES is
undone with `openssl enc -d`, signatures are checked with
`openssl dgst -sha256 -verify`, layouts are read from their offsets.

  bootsig_check.py SECURED UNSIGNED PKG PUB

SECURED with its companions ".usb.bl2", ".usb.tpl" and ".sd.bin"; PKG the key
package, PUB its user key's public PEM. Prints "ok" or exits non-zero with
the first fault.
"""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keytool  # noqa: E402
import signer_check as sc  # noqa: E402

HDR = 0x10000
HSIZE = 16384
BL3X_HEADER = 656
# Part descriptors of absent parts in a re-signed image.
DEFAULTS = [(0x1100000, 0, 0, 0, 0), (0x10100000, 0x10000000, 0x10100000, 0x200000, 0x100000),
            (0x5300000, 0x32000000, 0x32320000, 0x3200, 0x100), (0x1000000, 0, 0, 0, 0)]
TYPES = {0x3dfd6697: "bl30", 0x6d08d447: "bl31", 0x89e1d005: "bl32", 0xa7eed0d6: "bl33"}


def fail(msg):
    sys.exit("bootsig_check: " + msg)


def entries(h):
    out = []
    for i in range(4):
        e = h[32 + 40 * i:72 + 40 * i]
        off, size = struct.unpack_from("<QQ", e, 16)
        out.append((sc.u32(e, 0), off, size))
    return out


def write(name, data):
    path = os.path.join(sc.TMP, name)
    open(path, "wb").write(data)
    return path


def check_bl2(img, uns, pkg, pub, aes):
    clear = sc.aes_dec(img[:0x10000], aes, bytes(16))
    # The BL2 signer takes the payload of the unsigned BL2 package again.
    with open(os.devnull, "w") as quiet:
        out, sys.stdout = sys.stdout, quiet
        try:
            sc.bl(write("bl2.clear", clear), write("bl2.unsigned", uns[:0x10000]), "2", pkg, pub)
        finally:
            sys.stdout = out


def check_bl30(area, plain, aes):
    """The BL30 area is the body of its BL3x package, still encrypted as one
    chain with the header the image leaves out: everything from byte 16 on
    decrypts with the ciphertext before it. The body is the BL30 package
    encrypted in independent 2048-byte chunks (zero IV)."""
    body = bytes(16) + sc.aes_dec(area[16:], aes, area[:16])
    pkg_plain = bytearray(len(body))
    for at in range(0, len(body), 2048):
        chunk = body[at:at + 2048]
        if at == 0:
            pkg_plain[32:len(chunk)] = sc.aes_dec(chunk[32:], aes, chunk[16:32])
        else:
            pkg_plain[at:at + len(chunk)] = sc.aes_dec(chunk, aes, bytes(16))
    if pkg_plain[4096:4096 + len(plain)] != plain:
        fail("BL30 payload")


def check_bl3x(name, area, plain, aes, pub, L):
    clear = sc.aes_dec(area, aes, bytes(16))
    hdr, body = clear[:BL3X_HEADER], clear[BL3X_HEADER:]
    sc.verify(pub, hdr[16:BL3X_HEADER - L], hdr[BL3X_HEADER - L:])
    if hdr[16:20] != b"@QVL" or struct.unpack_from("<Q", hdr, 32)[0] != len(body):
        fail(name + " header")
    if hdr[48:80] != hashlib.sha256(body).digest():
        fail(name + " payload digest")
    if body != plain:
        fail(name + " payload")


def main(secured, unsigned, pkg, pub):
    data = open(secured, "rb").read()
    uns = open(unsigned, "rb").read()
    aes = open(pkg, "rb").read()[-32:]
    n, e, L = sc.key_of(pkg)
    sc.check_trailer(data, pkg)
    img = data[:-512]
    if open(secured + ".usb.bl2", "rb").read() != img[:0x10000] or \
            open(secured + ".usb.tpl", "rb").read() != img[0x10000:] or \
            open(secured + ".sd.bin", "rb").read()[512:] != img or \
            os.path.getsize(secured + ".sd.bin") != 512 + len(img):
        fail("companions")
    check_bl2(img, uns, pkg, pub, aes)

    h = sc.aes_dec(img[HDR:HDR + HSIZE], aes, bytes(16))
    u = uns[HDR:HDR + HSIZE]
    sc.verify(pub, h[16:HSIZE - L], h[HSIZE - L:])
    if h[:24] != u[:24] or h[192:392] != u[192:392] or h[6032:6688] != u[6032:6688]:
        fail("header fields kept from the input")

    # DDR payloads: encrypted in place, each with the AES key and a zero IV.
    ddr_end = HSIZE
    for i in range(struct.unpack_from("<H", u, 6036)[0]):
        d = u[6048 + 64 * i:6112 + 64 * i]
        off, size = struct.unpack_from("<II", d, 8)
        ddr_end = max(ddr_end, off + size)
        if d[:4] == b"@DFM" and sc.aes_dec(img[HDR + off:HDR + off + size], aes, bytes(16)) != \
                uns[HDR + off:HDR + off + size]:
            fail("DDR payload %d" % i)
    ddr_end = (ddr_end + HSIZE - 1) // HSIZE * HSIZE

    minrsa = keytool.minrsa(pkg)
    running = ddr_end
    for i, ((hw, off, size), (uw, uoff, usize)) in enumerate(zip(entries(h), entries(u))):
        kb, ukb = h[392 + 1128 * i:392 + 1128 * (i + 1)], u[392 + 1128 * i:392 + 1128 * (i + 1)]
        if hw != uw or off != running:
            fail("entry %d uuid or offset" % i)
        if kb[8:40] != (ukb[8:40] if size else struct.pack("<QQQII", *DEFAULTS[i])):
            fail("entry %d part descriptor" % i)
        if not size:
            if usize or any(kb[:8]) or any(kb[40:]) or any(h[192 + 40 * i:232 + 40 * i]):
                fail("entry %d should be absent" % i)
            continue
        if kb[40:44] != struct.pack("<I", 256) or kb[44:76] != aes or any(kb[76:92]) or kb[92:] != minrsa:
            fail("entry %d key block" % i)
        area = img[HDR + off:HDR + off + size]
        uarea = uns[HDR + uoff:HDR + uoff + usize]
        if len(area) != size:
            fail("entry %d past the end" % i)
        name = TYPES[hw]
        if name == "bl30":
            # A BL30 package in the unsigned area gives its payload for
            # signing again; anything else is signed whole.
            if uarea[16:20] == b"@QVL":
                uarea = uarea[4096:4096 + sc.u32(uarea, 16 + 56)]
            check_bl30(area, uarea, aes)
        else:
            check_bl3x(name, area, uarea[BL3X_HEADER:], aes, pub, L)
        running += size
    if HDR + running != len(img):
        fail("image length %d, parts end at %d" % (len(img), HDR + running))
    print("ok")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
