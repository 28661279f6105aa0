#!/usr/bin/env python3
"""Independent check of a version-0 Android boot image.

  check_bootimg.py IMAGE [EXTRACT_DIR]

Checks the magic, the page size, that the header page and every padding are
zero, that the file ends after the last padding, and recomputes the SHA-1
identity with hashlib. Prints the header fields and part offsets as JSON and
exits 0; on the first fault prints it and exits 1. With EXTRACT_DIR the parts
are written there as kernel, ramdisk and second.
"""
import hashlib
import json
import os
import struct
import sys


def fail(why):
    print(why)
    sys.exit(1)


def main(path, extract=None):
    data = open(path, "rb").read()
    if len(data) < 608:
        fail("short header")
    if data[:8] != b"ANDROID!":
        fail("bad magic")
    (ksize, kaddr, rsize, raddr, ssize, saddr, tags, page,
     res0, res1) = struct.unpack_from("<10I", data, 8)
    name, cmdline, ident = data[48:64], data[64:576], data[576:608]
    if page not in (2048, 4096):
        fail("bad page size %d" % page)
    if res0 or res1:
        fail("reserved words not zero")
    for label, text in (("board", name), ("cmdline", cmdline)):
        end = text.find(b"\0")
        if end < 0 or any(text[end:]):
            fail(label + " not zero-terminated and zero-filled")

    def pages(n):
        return (n + page - 1) // page * page

    offset = page
    if any(data[608:page]):
        fail("header padding not zero")
    parts = {}
    for label, size in (("kernel", ksize), ("ramdisk", rsize), ("second", ssize)):
        parts[label] = (offset, data[offset:offset + size])
        if len(parts[label][1]) != size:
            fail(label + " truncated")
        if any(data[offset + size:offset + pages(size)]):
            fail(label + " padding not zero")
        offset += pages(size)
    if len(data) != offset:
        fail("file is %d bytes, layout gives %d" % (len(data), offset))

    sha = hashlib.sha1()
    for label, size in (("kernel", ksize), ("ramdisk", rsize), ("second", ssize)):
        sha.update(parts[label][1])
        sha.update(struct.pack("<I", size))
    if ident != sha.digest() + bytes(12):
        fail("identity does not match the parts")

    if extract:
        for label in parts:
            with open(os.path.join(extract, label), "wb") as f:
                f.write(parts[label][1])
    print(json.dumps({
        "kernel_size": ksize, "kernel_addr": kaddr, "ramdisk_size": rsize,
        "ramdisk_addr": raddr, "second_size": ssize, "second_addr": saddr,
        "tags_addr": tags, "page_size": page,
        "board": name.rstrip(b"\0").decode(), "cmdline": cmdline.rstrip(b"\0").decode(),
        "kernel_offset": parts["kernel"][0], "ramdisk_offset": parts["ramdisk"][0],
        "second_offset": parts["second"][0], "file_size": len(data),
    }, sort_keys=True))


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        fail(__doc__)
    main(*sys.argv[1:])
