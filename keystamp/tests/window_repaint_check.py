#!/usr/bin/env python3
"""The tool of a step under the waiting dialog: while keystamp's GUI thread
waits for it, it does what an operator's other windows do to keystamp and
looks whether keystamp draws itself again.

    window_repaint_check.py MAIN_TITLE DIALOG_TITLE X,Y,W,H

1. Another window (a plain X window in a colour keystamp never shows) is put
   over a part of the main window that the dialog does not cover, and taken
   away again: the screen must show that part of the main window as it was
   before, within twenty seconds. A GUI thread that does not paint leaves
   the other window's colour (or black) there.
2. The rectangle X,Y,W,H of the dialog (the animation's label) must show at
   least two different pictures within twenty seconds: the animation plays.

Exit status 0 with "repainted" and "animated" on standard error (the channel
the step logs); 1 with what the screen showed on standard error otherwise.
"""
import ctypes
import sys
import time

from waiting_drawn_check import geometry, image
from xvfb_smoke import Window, dpy, find, x11

LIMIT = 20
OVERLAY = 0xFF00FF

x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int,
                                      ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
x11.XCreateSimpleWindow.restype = Window
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                    ctypes.c_ulong]


class SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


x11.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.c_ulong,
                                        ctypes.POINTER(SetWindowAttributes)]
x11.XMapRaised.argtypes = [ctypes.c_void_p, Window]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, Window]
CW_OVERRIDE_REDIRECT = 1 << 9
ROOT = x11.XDefaultRootWindow(dpy)


def on_root(w):
    """The window's rectangle in root coordinates."""
    g = geometry(w)
    if not g:
        return None
    rx, ry, child = ctypes.c_int(), ctypes.c_int(), Window()
    x11.XTranslateCoordinates(dpy, w, ROOT, 0, 0, ctypes.byref(rx), ctypes.byref(ry),
                              ctypes.byref(child))
    return rx.value, ry.value, g[2], g[3]


def screen(rect):
    """What the screen shows in `rect` (root coordinates), as a flat list of
    0xrrggbb pixels."""
    rows = image(ROOT, *rect)
    return [p for row in rows for p in row] if rows else None


def describe(pixels):
    if not pixels:
        return "nothing readable"
    colours = {}
    for p in pixels:
        colours[p] = colours.get(p, 0) + 1
    top = sorted(colours.items(), key=lambda kv: -kv[1])[:3]
    return ", ".join("#%06x x %d" % kv for kv in top)


def wait_window(title):
    end = time.time() + LIMIT
    while time.time() < end:
        w = find(title)
        if w and on_root(w):
            return w
        time.sleep(0.05)
    sys.exit("no window titled %r" % title)


def overlay_rect(main, dialog):
    """A part of the main window, clear of the dialog."""
    mx, my, mw, mh = main
    dx, dy, dw, dh = dialog
    w, h = min(160, mw // 3), min(100, mh // 3)
    for x, y in ((mx + 10, my + 10), (mx + mw - w - 10, my + mh - h - 10),
                 (mx + 10, my + mh - h - 10), (mx + mw - w - 10, my + 10)):
        if x + w <= dx or dx + dw <= x or y + h <= dy or dy + dh <= y:
            return x, y, w, h
    sys.exit("the dialog covers every corner of the main window")


def repainted(main_title, dialog_title):
    main = on_root(wait_window(main_title))
    dialog = on_root(wait_window(dialog_title))
    rect = overlay_rect(main, dialog)
    before = screen(rect)
    if not before or OVERLAY in before:
        return "the main window shows %s before anything covered it" % describe(before)
    other = x11.XCreateSimpleWindow(dpy, ROOT, rect[0], rect[1], rect[2], rect[3], 0, 0, OVERLAY)
    attrs = SetWindowAttributes()
    attrs.override_redirect = 1
    x11.XChangeWindowAttributes(dpy, other, CW_OVERRIDE_REDIRECT, ctypes.byref(attrs))
    x11.XMapRaised(dpy, other)
    x11.XSync(dpy, 0)
    end = time.time() + LIMIT
    while OVERLAY not in (screen(rect) or []):
        if time.time() > end:
            return "the other window never showed"
        time.sleep(0.05)
    x11.XDestroyWindow(dpy, other)
    x11.XSync(dpy, 0)
    end = time.time() + LIMIT
    shown = None
    while time.time() < end:
        shown = screen(rect)
        if shown == before:
            return None
        time.sleep(0.1)
    return ("after another window left it, the main window shows %s where it showed %s"
            % (describe(shown), describe(before)))


def animated(dialog_title, label):
    x, y, w, h = on_root(wait_window(dialog_title))
    lx, ly, lw, lh = label
    rect = (x + lx, y + ly, lw, lh)
    first = screen(rect)
    end = time.time() + LIMIT
    while time.time() < end:
        time.sleep(0.05)
        if screen(rect) != first:
            return None
    return "the animation shows one picture only: %s" % describe(first)


def main():
    main_title, dialog_title = sys.argv[1], sys.argv[2]
    label = [int(v) for v in sys.argv[3].split(",")]
    failures = []
    reason = repainted(main_title, dialog_title)
    if reason:
        failures.append(reason)
    else:
        print("repainted", file=sys.stderr)
    reason = animated(dialog_title, label)
    if reason:
        failures.append(reason)
    else:
        print("animated", file=sys.stderr)
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
