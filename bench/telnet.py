#!/usr/bin/env python3
"""Telnet on the caller's line, measured: 16 MB of an ANSI screen from the
door to a caller on a socket (as inetd hands one over), through the relay
with --telnet against the same relay without it, in the same run; the
door's bytes unchanged (--charset=binary) and CP437 as UTF-8. The clock runs
from the door's first byte to the line's end, so that the negotiation's
start is not counted.
    bench/telnet.py BUILD_DIR"""

import os
import socket
import subprocess
import sys
import tempfile

from stream import after_mark

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
quendal = os.path.join(build, "quendal")
node = tempfile.mkdtemp(prefix="quendal-telnet-bench.")
subprocess.run([os.path.join(build, "pcbsys"), "new", os.path.join(node, "PCBOARD.SYS")],
               check=True)
ENV = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C.UTF-8"}
SCREEN = b"\x1b[1;37;44m\xc9" + b"\xcd" * 18 + b"\xbb\x1b[0m Welcome to the Night Owl, caller!\r\n"
MARK = b"@@START@@"
with open(os.path.join(node, "ansi.bin"), "wb") as f:
    f.write(SCREEN * (16 * 1024 * 1024 // len(SCREEN)))
with open(os.path.join(node, "ansi.sh"), "w") as f:
    f.write(f"#!/bin/sh\nstty raw\nprintf '{MARK.decode()}'\nexec cat ansi.bin\n")
os.chmod(os.path.join(node, "ansi.sh"), 0o755)
# A client that refuses every offer at once: the line is settled without it.
REFUSALS = bytes([255, 254, 1, 255, 254, 3, 255, 254, 0, 255, 252, 0, 255, 252, 31, 255, 252, 24])


def rate(options):
    ours, theirs = socket.socketpair()
    p = subprocess.Popen([quendal, *options, "ansi.sh", "/E:nn"], cwd=node, env=ENV,
                         stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL)
    theirs.close()
    if "--telnet" in options:
        ours.sendall(REFUSALS)
    total, took = after_mark(ours, MARK)
    p.wait()
    ours.close()
    return 16 / took, total


for charset in ("binary", "cp437"):
    extra = ["--caller-charset=utf8"] if charset == "cp437" else []
    plain = max(rate([f"--charset={charset}", *extra])[0] for _ in range(3))
    telnet = max(rate(["--telnet", f"--charset={charset}", *extra])[0] for _ in range(3))
    print(f"{charset:<6} relay {plain:7.1f} MB/s, with --telnet {telnet:7.1f} MB/s "
          f"of the door's bytes: telnet / relay {telnet / plain:.2f}")
