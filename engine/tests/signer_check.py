#!/usr/bin/env python3
"""Independent reader and reference builder of the signers' outputs, from
the layouts alone. RSA is undone with python's pow, AES with `openssl enc
-d`, signatures checked with `openssl dgst -sha256 -verify`.

  signer_check.py mkboot OUT PAGE VERSION KSIZE RSIZE SSIZE   a boot image
  signer_check.py kernel OUT INPUT PKG PUB                    check imgsig output
  signer_check.py binary OUT INPUT PKG PUB                    check binsig output
  signer_check.py blref OUT INPUT SELECTOR SKIP REF           unsigned BL2/30/40 reference
  signer_check.py bl OUT INPUT SELECTOR PKG PUB               check a signed BL2/30/40 package
  signer_check.py bl3ref INPUT REF                            unsigned BL3x reference
  signer_check.py bl3 OUT INPUT PKG PUB TYPEHEX [lz4]         check a signed BL3x package
  signer_check.py v2 PKG PAYLOAD OUT...                       v2 outputs invert to their block
  signer_check.py CMD ARGS... -- CMD ARGS...                several checks in one run
Exits non-zero with a message on the first fault.
"""
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

TMP = tempfile.mkdtemp()


def fail(msg):
    sys.exit("signer_check: " + msg)


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def key_of(pkg):
    d = open(pkg, "rb").read()
    count = u32(d, 544)
    return int.from_bytes(d[:4 * count], "little"), int.from_bytes(d[552:556], "little"), 4 * count


def rsa_public(block, n, e, L):
    out = b""
    for off in range(0, len(block), L):
        c = int.from_bytes(block[off:off + L], "big")
        if c >= n:
            fail("piece at %d not below the modulus" % off)
        out += pow(c, e, n).to_bytes(L, "big")
    return out


def verify(pub, data, sig):
    d, s = os.path.join(TMP, "data"), os.path.join(TMP, "sig")
    open(d, "wb").write(data)
    open(s, "wb").write(sig)
    r = subprocess.run(["openssl", "dgst", "-sha256", "-verify", pub, "-signature", s, d],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        fail("signature does not verify: " + r.stdout.decode())


def aes_dec(data, key, iv):
    return subprocess.run(["openssl", "enc", "-d", "-aes-256-cbc", "-nopad", "-K", key.hex(), "-iv", iv.hex()],
                          input=data, stdout=subprocess.PIPE, check=True).stdout


def root_hash(pkg):
    keymax = open(pkg, "rb").read()[4680:4680 + 2264]
    root = keymax[1848:1848 + 208]
    return hashlib.sha256(b"".join(root[16 + 48 * i + 16:16 + 48 * i + 48] for i in range(4))).digest()


def key_hash(pkg):
    """SHA-256 over the user key's modulus words (512 bytes) and exponent."""
    n, e, L = key_of(pkg)
    return hashlib.sha256(n.to_bytes(512, "little") + e.to_bytes(4, "little")).digest()


def check_trailer(data, pkg):
    n, e, L = key_of(pkg)
    plain = rsa_public(data[-512:], n, e, L)
    if any(plain[:16]) or plain[16:48] != hashlib.sha256(data[:-512]).digest():
        fail("upgrade signature: content digest")
    if plain[48:80] != root_hash(pkg) or plain[80:112] != open(pkg, "rb").read()[-32:]:
        fail("upgrade signature: root hash or AES key")
    if not (plain[132] and plain[260] and plain[388]):
        fail("upgrade signature: random bytes")


def open_part(prot, pkg, grown):
    """The plain payload of a protected part (ControlBlock transformed)."""
    n, e, L = key_of(pkg)
    cb = rsa_public(prot[:512], n, e, L)
    if cb[12:16] != b"QVLC" or cb[252:256] != b"QVLC" or any(cb[256:336]):
        fail("control block")
    length = u32(cb, 16)
    size = length + 512
    if grown:
        size = (size + 2047) // 2048 * 2048
    if len(prot) != size or any(prot[length + 512:]):
        fail("protected size %d, want %d" % (len(prot), size))
    enc = prot[length:length + 512] + prot[512:length]
    if hashlib.sha256(enc).digest() != cb[32:64]:
        fail("payload digest")
    return aes_dec(enc, cb[64:96], cb[96:112])


def mkboot(out, page, version, ksize, rsize, ssize):
    page, version = int(page), int(version)
    sizes = [int(ksize), int(rsize), int(ssize)]
    hdr = bytearray(page)
    hdr[:8] = b"ANDROID!"
    for i, s in enumerate(sizes):
        struct.pack_into("<I", hdr, 8 + 8 * i, s)
    struct.pack_into("<II", hdr, 36, page, version)
    hdr[48:56] = b"testboot"
    hdr[64:80] = b"console=ttyS0 qv"
    data = bytes(hdr)
    for i, s in enumerate(sizes):
        part = bytes((j * (i + 3) + j // 251) & 0xFF for j in range(s))
        data += part + bytes((-s) % page)
    open(out, "wb").write(data)


def parts_of(inp):
    d = open(inp, "rb").read()
    page = u32(d, 36)
    at, parts = page, []
    for i in range(3):
        s = u32(d, 8 + 8 * i)
        parts.append(d[at:at + s])
        at += (s + page - 1) // page * page
    return d, page, parts


def kernel(out, inp, pkg, pub):
    data = open(out, "rb").read()
    d, page, parts = parts_of(inp)
    v1 = u32(d, 40) == 1
    check_trailer(data, pkg)
    n, e, L = key_of(pkg)
    hlen, area_at, signed = (4096, 2048, 3584) if v1 else (2048, 1024, 1536)
    hdr = data[:hlen]
    verify(pub, hdr[:signed], hdr[signed:signed + L])
    if hdr[:8] != b"ANDROID!" or hdr[area_at:area_at + 8] != b"QVLSECU!" or u32(hdr, area_at + 8) != 0x905:
        fail("secure area")
    present = [p for p in parts if p]
    if u32(hdr, area_at + 12) != (3 if v1 else len(present)):
        fail("part count")
    if v1:
        if hdr[64:1024] != d[64:1024] or any(hdr[area_at + 320:signed]):
            fail("v1 header area")
        body = data[hlen:-512 - 2048]
        body = data[-512 - 2048:-512] + body  # the kernel's first 2048 bytes come last
    else:
        if hdr[64:1024] != d[64:1024] or hdr[1344:1536] != d[1344:1536]:
            fail("header page copy")
        body = data[hlen:-512]
    at = 2048
    for i, part in enumerate(parts):
        rec = hdr[area_at + 32 + 96 * i:area_at + 128 + 96 * i]
        if not part:
            if u32(hdr, 8 + 8 * i) != 0:
                fail("size of absent part %d" % i)
            if v1 and any(rec):
                fail("record of absent part %d" % i)
            continue
        off, plain, prot, pg, prot2 = struct.unpack_from("<5I", rec, 0)
        if (off, plain, pg, prot2) != (at, len(part), page, prot) or u32(hdr, 8 + 8 * i) != prot or any(rec[20:64]):
            fail("record %d: %r" % (i, (off, plain, prot, pg, prot2)))
        if rec[64:96] != key_hash(pkg):
            fail("record %d key hash" % i)
        clear = open_part(body[off - 2048:off - 2048 + prot], pkg, True)
        if clear[:len(part)] != part or any(clear[len(part):]) or len(clear) != (len(part) + 511) // 512 * 512:
            fail("part %d does not decrypt to the input" % i)
        at += prot
    if at - 2048 != len(body):
        fail("body length")
    print("ok parts=%d" % len(present))


def binary(out, inp, pkg, pub):
    data = open(out, "rb").read()
    src = open(inp, "rb").read()
    check_trailer(data, pkg)
    if data[:32] != key_hash(pkg):
        fail("key hash")
    clear = open_part(data[32:-512], pkg, False)
    if clear[:len(src)] != src or any(clear[len(src):]):
        fail("binary does not decrypt to the input")
    print("ok size=%d" % len(data))


def header64(total, sig_type, hashed, key_type, key_area, payload):
    return b"@QVL" + struct.pack("<IBBBB" + "I" * 13, total, 64, 0, 1, 1, 0, sig_type, 64, 512, hashed, key_type,
                                 576, key_area, total - hashed, 0, 576 + key_area, payload, 0)


def payload_of(inp, selector):
    src = open(inp, "rb").read()
    if src[16:20] == b"@QVL" and u32(src, 20) == u32(src, 44) + u32(src, 60):
        src = src[4096:]
    size = 0xF000 if selector == 2 else (len(src) + 511) // 512 * 512
    if len(src) > size:
        # A BL2 is cut at its payload size only where nothing but zeros follows.
        if selector != 2 or any(src[size:]):
            fail("input longer than its payload")
        src = src[:size]
    return src + bytes(size - len(src))


def blref(out, inp, selector, skip, ref):
    selector, skip = int(selector, 0), int(skip)
    p = payload_of(inp, selector)
    key = bytearray(3504)
    struct.pack_into("<H", key, 600 - 576, 664)
    struct.pack_into("<I", key, 2284 - 576, 576)
    struct.pack_into("<H", key, 2848 - 576, 664)
    total = 64 + 512 + 3504 + len(p)
    hashed = 64 + (512 * skip - 80 if skip else 32)
    block = bytearray(header64(total, 0, hashed, 0, 3504, len(p)) + bytes(512) + bytes(key) + p)
    block[64:96] = hashlib.sha256(bytes(block[:64]) + bytes(block[hashed:])).digest()
    open(ref, "wb").write(open(out, "rb").read()[:16] + bytes(block))


def bl(out, inp, selector, pkg, pub):
    selector = int(selector, 0)
    data = open(out, "rb").read()
    p = payload_of(inp, selector)
    keymax = open(pkg, "rb").read()[4680:4680 + 2264]
    if data[16:2264] != keymax[16:] or data[4096:] != p:
        fail("keymax or payload")
    n, e, L = key_of(pkg)
    block = data[2264:]
    total = 64 + 512 + 1256 + len(p)
    if block[:64] != header64(total, 1, 64 + L, {128: 1, 256: 2, 512: 3}[L], 1256, len(p)):
        fail("header")
    if block[576:580] != b"@KEY" or block[576 + 48 + 40:576 + 48 + 40 + 1036][:4 * (L // 4)] != \
            n.to_bytes(512, "little")[:L]:
        fail("key area")
    verify(pub, block[:64] + block[64 + L:], block[64:64 + L])
    print("ok")


def bl3_layout(inp):
    src = open(inp, "rb").read()
    info = b""
    if len(src) >= 80 and u32(src, 0) == 0x12348765:
        h = src[:80]
        desc = h[8:24] + h[32:40] + h[24:28] + h[40:44]
        info = b"BL3X-HDR" + struct.pack("<II", 0, 256) + desc + h + bytes(128)
        src = src[512:]
    return info, src


def bl3ref(inp, ref):
    info, payload = bl3_layout(inp)
    P = (len(payload) + 1167) // 512 * 512 - 656
    payload += bytes(P - len(payload))
    hdr = bytearray(656)
    hdr[16:20] = b"@QVL"
    struct.pack_into("<IQQI", hdr, 20, 1, 0, P, 656)
    hdr[48:80] = hashlib.sha256(payload).digest()
    hdr[624:656] = hashlib.sha256(bytes(hdr[16:624])).digest()
    key = b"@KEY" + struct.pack("<IBBBB", 48, 1, 0, 48, 0) + bytes(1168 - 12)
    open(ref, "wb").write(info + key + bytes(hdr) + payload)


def bl3(out, inp, pkg, pub, type_hex, lz4=None):
    data = open(out, "rb").read()
    info, payload = bl3_layout(inp)
    if data[:len(info)] != info:
        fail("info block")
    area = data[len(info):len(info) + 1168]
    if area[:4] != b"@KEY" or u32(area, 4) != 1168 or area[1136:] != key_hash(pkg) or any(area[1124:1136]):
        fail("key area")
    aes = open(pkg, "rb").read()[-32:]
    clear = aes_dec(data[len(info) + 1168:], aes, bytes(16))
    hdr, body = clear[:656], clear[656:]
    n, e, L = key_of(pkg)
    verify(pub, hdr[16:656 - L], hdr[656 - L:])
    if hdr[16:20] != b"@QVL" or struct.unpack_from("<Q", hdr, 32)[0] != len(body) or hdr[96:128] != aes:
        fail("header fields")
    if hdr[80:96].hex() != type_hex or hdr[48:80] != hashlib.sha256(body).digest():
        fail("type or payload digest")
    if (656 + len(body)) % 512:
        fail("not whole sectors")
    if lz4:
        open(os.path.join(TMP, "lz"), "wb").write(body)
        r = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "payload_check.py"), "lz4", os.path.join(TMP, "lz"),
                            os.path.join(TMP, "raw")])
        if r.returncode != 0:
            fail("lz4 payload")
        body = open(os.path.join(TMP, "raw"), "rb").read()
    if body[:len(payload)] != payload or (not lz4 and any(body[len(payload):])):
        fail("payload")
    print("ok")


def v2(pkg, payload, *outs):
    n, e, L = key_of(pkg)
    src = open(payload, "rb").read()
    for out in outs:
        data = open(out, "rb").read()
        if data[:1168][1136:] != key_hash(pkg) or data[1168 + 512:] != src[512:]:
            fail("%s: key area or payload" % out)
        cb = rsa_public(data[1168:1168 + 512], n, e, L)
        if cb[:8] != src[:8] or cb[12:256] != src[12:256] or any(cb[256:336]):
            fail("%s: control block does not invert" % out)
    print("ok %d" % len(outs))


if __name__ == "__main__":
    cmds = {"mkboot": mkboot, "kernel": kernel, "binary": binary, "blref": blref, "bl": bl, "bl3ref": bl3ref,
            "bl3": bl3, "v2": v2}
    jobs, job = [], []
    for a in sys.argv[1:] + ["--"]:
        if a == "--":
            jobs.append(job)
            job = []
        else:
            job.append(a)
    for job in jobs:
        if not job or job[0] not in cmds:
            fail(__doc__)
        cmds[job[0]](*job[1:])
