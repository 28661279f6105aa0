#!/usr/bin/env python3
"""run_in_terminal.py PROGRAM ARGS...

Runs PROGRAM on a pseudo-terminal of its own, as when started from a console,
without typing anything. Prints what it wrote and exits with its status; when
it asks for a pass phrase it is killed and the exit status is 99.
"""
import os
import pty
import signal
import sys

pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
output = b""
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:  # the terminal closes when the program ends
        break
    if not chunk:
        break
    output += chunk
    if b"pass phrase" in output.lower() or b"password" in output.lower():
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        sys.stdout.write(output.decode(errors="replace"))
        sys.exit(99)
_, status = os.waitpid(pid, 0)
sys.stdout.write(output.decode(errors="replace"))
sys.exit(os.waitstatus_to_exitcode(status))
