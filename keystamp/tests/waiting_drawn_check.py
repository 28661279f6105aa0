#!/usr/bin/env python3
"""The tool of a step under the waiting dialog: it looks at the X display
while keystamp's GUI thread waits for it, so it sees what the operator sees
during a run.

    waiting_drawn_check.py TITLE BACKGROUND X,Y,W,H

Finds the window titled TITLE and waits until it is drawn: every pixel shows
the background colour BACKGROUND ("rrggbb") except in the rectangle X,Y,W,H
(the animation's label), which must show something else. Exit status 0 and
"drawn" on standard error (the channel the step logs) once it is; 1 with
what the window showed on standard error if that does not happen
within two minutes (the dialog is not repainted while the tool runs, so an
undrawn dialog stays undrawn).
"""
import ctypes
import sys
import time

from xvfb_smoke import Window, dpy, find, x11


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


x11.XGetGeometry.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window),
                             ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                             ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
x11.XGetImage.restype = ctypes.POINTER(XImage)
x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


def shift(mask):
    return (mask & -mask).bit_length() - 1


def image(drawable, x, y, width, height):
    """The pixels of a rectangle of `drawable` as rows of 0xrrggbb, or None
    while it cannot be read."""
    image = x11.XGetImage(dpy, drawable, x, y, width, height, ALL_PLANES, Z_PIXMAP)
    if not image:
        return None
    im = image.contents
    if im.bits_per_pixel not in (24, 32):
        sys.exit("cannot read %d bits a pixel" % im.bits_per_pixel)
    step = im.bits_per_pixel // 8
    raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    order = "little" if im.byte_order == 0 else "big"
    masks = [(im.red_mask, shift(im.red_mask)), (im.green_mask, shift(im.green_mask)),
             (im.blue_mask, shift(im.blue_mask))]
    rows = []
    for row in range(im.height):
        line = []
        for col in range(im.width):
            at = row * im.bytes_per_line + col * step
            p = int.from_bytes(raw[at:at + step], order)
            r, g, b = (((p & m) >> s) & 0xFF for m, s in masks)
            line.append(r << 16 | g << 8 | b)
        rows.append(line)
    # The image stays allocated: this program ends soon.
    return rows


def geometry(w):
    """(x, y, width, height) of the window within its parent, or None."""
    root = Window()
    x, y = ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x11.XGetGeometry(dpy, w, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                            ctypes.byref(depth)):
        return None
    return x.value, y.value, width.value, height.value


def pixels(w):
    """The window's pixels as rows of 0xrrggbb, or None while it cannot be read
    (not mapped yet)."""
    g = geometry(w)
    return image(w, 0, 0, g[2], g[3]) if g else None


def verdict(rows, background, label):
    lx, ly, lw, lh = label
    outside = inside = 0
    for y, line in enumerate(rows):
        for x, p in enumerate(line):
            in_label = lx <= x < lx + lw and ly <= y < ly + lh
            if in_label and p != background:
                inside += 1
            elif not in_label and p != background:
                outside += 1
    if outside == 0 and inside > 0:
        return None
    return ("%dx%d window, #%06x at 0,0: %d pixels outside the label are not the background "
            "#%06x, %d in the label differ from it" % (len(rows[0]) if rows else 0, len(rows),
                                                     rows[0][0] if rows else 0, outside,
                                                     background, inside))


def main():
    title, background = sys.argv[1], int(sys.argv[2], 16)
    label = [int(v) for v in sys.argv[3].split(",")]
    end = time.time() + 120
    reason = "no window titled %r" % title
    while time.time() < end:
        w = find(title)
        if w:
            rows = pixels(w)
            reason = "window %r not viewable" % title
            if rows:
                reason = verdict(rows, background, label)
                if reason is None:
                    print("drawn", file=sys.stderr)
                    return 0
        time.sleep(0.1)
    print(reason, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
