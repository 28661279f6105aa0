#!/usr/bin/env python3
"""Independent checks and fixtures of the dm-verity pipeline tests.

  mkcpio <out> <tree> [extra-entry...]   newc archive of a tree (lstat, name
        order); each extra entry "name=link:target" or "name=file:text" is
        appended as given, unchecked (crafted archives)
  bootimg <boot.img> <out-folder>       parse a version-0 boot image, check
        its header, page layout and SHA-1 identity; write kernel, ramdisk and
        second there; print the header as JSON
  cpiols <archive>                       newc entries as JSON: name ->
        [mode, sha256 of data]
  verity <system image> <blob-out>       the verity area behind the data:
        check the footer (magic, blob SHA-256), write the blob, print JSON
        with data_size and blob_size
  merged <merged> <sig-out> <table-out>  split the merged verity block
  zipls <zip>                            entries as JSON: name -> sha256
  zipget <zip> <name> <out>              one entry's bytes
  mkzip <zip> <name=file>...             a stored archive of the files
  otasig <zip> <sig-out> <data-out>      the whole-file signature of a signed
        OTA package (in the archive comment) and the bytes it covers
"""
import gzip
import hashlib
import json
import os
import stat
import struct
import sys


def newc_entry(name, mode, data, ino):
    nb = name.encode() + b"\0"
    hdr = b"070701" + b"".join(b"%08x" % v for v in (
        ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(nb), 0))
    out = hdr + nb
    out += b"\0" * (-len(out) % 4)
    out += data + b"\0" * (-len(data) % 4)
    return out


def mkcpio(out, tree, extras):
    body = b""
    ino = 1000
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, tree)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                data = os.readlink(path).encode()
            elif stat.S_ISREG(st.st_mode):
                data = open(path, "rb").read()
            else:
                data = b""
            ino += 1
            body += newc_entry(rel, st.st_mode, data, ino)
        # os.walk must not descend into links to folders
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(root, d))]
    for extra in extras:
        name, spec = extra.split("=", 1)
        kind, value = spec.split(":", 1)
        mode = 0o120777 if kind == "link" else 0o100644
        ino += 1
        body += newc_entry(name, mode, value.encode(), ino)
    body += newc_entry("TRAILER!!!", 0, b"", 0)
    open(out, "wb").write(body)


def pad(n, page):
    return (n + page - 1) // page * page


def bootimg(path, outdir):
    img = open(path, "rb").read()
    assert img[:8] == b"ANDROID!", "magic"
    (ksize, kaddr, rsize, raddr, ssize, saddr, tags, page) = struct.unpack_from("<8I", img, 8)
    assert page in (2048, 4096), "page size"
    assert img[40:48] == b"\0" * 8, "reserved words"
    koff = page
    roff = koff + pad(ksize, page)
    soff = roff + pad(rsize, page)
    end = soff + pad(ssize, page)
    assert len(img) == end, "file size %d, layout says %d" % (len(img), end)
    kernel = img[koff:koff + ksize]
    ramdisk = img[roff:roff + rsize]
    second = img[soff:soff + ssize]
    for off, size in ((koff, ksize), (roff, rsize), (soff, ssize)):
        assert img[off + size:off + pad(size, page)] == b"\0" * (pad(size, page) - size), "padding"
    assert img[608:page] == b"\0" * (page - 608), "header padding"
    sha = hashlib.sha1()
    for part in (kernel, ramdisk, second):
        sha.update(part)
        sha.update(struct.pack("<I", len(part)))
    assert img[576:596] == sha.digest(), "SHA-1 identity"
    assert img[596:608] == b"\0" * 12, "identity tail"
    for name, data in (("kernel", kernel), ("ramdisk", ramdisk), ("second", second)):
        open(os.path.join(outdir, name), "wb").write(data)
    print(json.dumps({"kernel_addr": kaddr, "ramdisk_addr": raddr, "second_addr": saddr,
                      "tags_addr": tags, "page": page}))


def cpiols(path):
    data = open(path, "rb").read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    pos = 0
    out = {}
    while True:
        assert data[pos:pos + 6] in (b"070701", b"070702"), "newc magic at %d" % pos
        f = [int(data[pos + 6 + 8 * i:pos + 14 + 8 * i], 16) for i in range(13)]
        namesize, filesize, mode = f[11], f[6], f[1]
        name = data[pos + 110:pos + 110 + namesize - 1].decode()
        pos = pos + 110 + namesize
        pos += -pos % 4
        body = data[pos:pos + filesize]
        pos += filesize
        pos += -pos % 4
        if name == "TRAILER!!!":
            break
        out[name] = [mode, hashlib.sha256(body).hexdigest()]
    print(json.dumps(out, sort_keys=True))


def verity(path, blob_out):
    img = open(path, "rb").read()
    foot = img[-64:]
    assert foot[:8] == b"QVLVRTY1", "verity footer magic"
    data_size, blob_size, start = struct.unpack_from("<3Q", foot, 8)
    off = pad(data_size, 4096)
    blob = img[off:off + blob_size]
    assert hashlib.sha256(blob).digest() == foot[32:64], "blob SHA-256"
    open(blob_out, "wb").write(blob)
    print(json.dumps({"data_size": data_size, "blob_size": blob_size}))


def merged(path, sig_out, table_out):
    m = open(path, "rb").read()
    magic, version, sig_size, table_size = struct.unpack_from("<4I", m, 0)
    assert magic == 0xb001b001 and version == 1, "merged header"
    open(sig_out, "wb").write(m[16:16 + sig_size])
    open(table_out, "wb").write(m[16 + sig_size:16 + sig_size + table_size])


def zipls(path):
    import zipfile
    with zipfile.ZipFile(path) as z:
        print(json.dumps({i.filename: hashlib.sha256(z.read(i)).hexdigest()
                          for i in z.infolist()}, sort_keys=True))


def zipget(path, name, out):
    import zipfile
    with zipfile.ZipFile(path) as z:
        open(out, "wb").write(z.read(name))


def mkzip(path, items):
    import zipfile
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for item in items:
            name, src = item.split("=", 1)
            z.write(src, name)


def otasig(path, sig_out, data_out):
    d = open(path, "rb").read()
    sig_start, marker, comment_size = struct.unpack("<HHH", d[-6:])
    assert marker == 0xFFFF, "no whole-file signature footer"
    assert sig_start <= comment_size, "signature outside the comment"
    open(sig_out, "wb").write(d[len(d) - sig_start:len(d) - 6])
    open(data_out, "wb").write(d[:len(d) - comment_size - 2])


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    {"mkcpio": lambda: mkcpio(args[0], args[1], args[2:]),
     "bootimg": lambda: bootimg(*args),
     "cpiols": lambda: cpiols(*args),
     "verity": lambda: verity(*args),
     "merged": lambda: merged(*args),
     "zipls": lambda: zipls(*args),
     "zipget": lambda: zipget(*args),
     "otasig": lambda: otasig(*args),
     "mkzip": lambda: mkzip(args[0], args[1:])}[cmd]()
