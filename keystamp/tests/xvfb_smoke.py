#!/usr/bin/env python3
"""Starts the real keystamp on the X display of xvfb-run and drives it.

    xvfb_smoke.py APP_DIR SCENARIO

SCENARIO "no-java": a java whose banner is no Java banner comes first on
PATH; the "Java environment" warning must appear, Escape must end the program
with exit code 0, and the main window must never appear.
SCENARIO "java": the machine's own Java; the main window must appear and end
the program with exit code 0 when asked to close.
Only libX11 and libXtst are used, through ctypes. Exit status 0 on success.
"""
import ctypes
import os
import subprocess
import sys
import tempfile
import time

MAIN_TITLE = "(SN4E)Keystamp--Feb 15 2019"
WARNING_TITLE = "Java environment"

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
Window = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

dpy = x11.XOpenDisplay(None)
if not dpy:
    sys.exit("no X display")

# A window found by its title may not be mapped yet, and focusing it then
# fails with BadMatch: ignore such errors (Xlib would exit) and try again.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_errors = ERROR_HANDLER(lambda display, event: 0)
x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]
x11.XSetErrorHandler(ignore_errors)


def windows(w):
    root, parent = Window(), Window()
    children, n = ctypes.POINTER(Window)(), ctypes.c_uint()
    if not x11.XQueryTree(dpy, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                          ctypes.byref(n)):
        return []
    found = [children[i] for i in range(n.value)]
    if children:
        x11.XFree(children)
    return found + [d for c in found for d in windows(c)]


def title(w):
    name = x11.XInternAtom(dpy, b"_NET_WM_NAME", 0)
    actual, fmt = ctypes.c_ulong(), ctypes.c_int()
    count, after = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    if x11.XGetWindowProperty(dpy, w, name, 0, 1024, 0, 0, ctypes.byref(actual), ctypes.byref(fmt),
                              ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
        return ""
    if not data:
        return ""
    text = bytes(data[:count.value]).decode("utf-8", "replace")
    x11.XFree(data)
    return text


def find(wanted):
    x11.XSync(dpy, 0)
    for w in windows(x11.XDefaultRootWindow(dpy)):
        if title(w) == wanted:
            return w
    return None


def wait_for(proc, wanted, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        w = find(wanted)
        if w:
            return w
        if proc.poll() is not None:
            return None
        time.sleep(0.2)
    return None


def press_escape(w):
    x11.XSetInputFocus(dpy, w, 2, 0)  # RevertToParent, CurrentTime
    code = x11.XKeysymToKeycode(dpy, 0xFF1B)  # XK_Escape
    xtst.XTestFakeKeyEvent(dpy, code, 1, 0)
    xtst.XTestFakeKeyEvent(dpy, code, 0, 0)
    x11.XFlush(dpy)


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def ask_to_close(w):
    ev = ClientMessage()
    ev.type = 33  # ClientMessage
    ev.window = w
    ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.format = 32
    ev.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(dpy, w, 0, 0, ctypes.byref(ev))
    x11.XFlush(dpy)


def main():
    app_dir, scenario = os.path.abspath(sys.argv[1]), sys.argv[2]
    env = dict(os.environ)
    env["QT_QPA_PLATFORM"] = "xcb"
    env.pop("JAVA_HOME", None)
    with tempfile.TemporaryDirectory() as tmp:
        if scenario == "no-java":
            jdk_bin = os.path.join(tmp, "jdk", "bin")
            os.makedirs(jdk_bin)
            java = os.path.join(jdk_bin, "java")
            with open(java, "w") as f:
                f.write("#!/bin/sh\necho 'this is no java' >&2\n")
            os.chmod(java, 0o755)
            env["PATH"] = jdk_bin + ":" + env.get("PATH", "")
        proc = subprocess.Popen([os.path.join(app_dir, "keystamp")], cwd=app_dir, env=env)
        try:
            if scenario == "no-java":
                box = wait_for(proc, WARNING_TITLE)
                if not box:
                    sys.exit("the Java warning did not appear")
                for _ in range(20):
                    press_escape(box)
                    try:
                        proc.wait(timeout=1)
                        break
                    except subprocess.TimeoutExpired:
                        pass
                if proc.poll() is None:
                    sys.exit("Escape did not end the program")
                if find(MAIN_TITLE):
                    sys.exit("the main window appeared")
            else:
                window = wait_for(proc, MAIN_TITLE)
                if not window:
                    sys.exit("the main window did not appear")
                if find(WARNING_TITLE):
                    sys.exit("the Java warning appeared although Java runs")
                for _ in range(30):
                    ask_to_close(window)
                    try:
                        proc.wait(timeout=1)
                        break
                    except subprocess.TimeoutExpired:
                        pass
                if proc.poll() is None:
                    sys.exit("the main window did not close")
            if proc.returncode != 0:
                sys.exit("keystamp ended with %d" % proc.returncode)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
    print("ok", scenario)


if __name__ == "__main__":
    main()
