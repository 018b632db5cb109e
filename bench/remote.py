#!/usr/bin/env python3
"""Remote doors, measured against a direct connection in the same run: an
rlogin server (in.rlogind under openbsd-inetd on 127.0.0.1) logging a local
user in whose shell is the bench door; a keystroke's round trip (the door
echoes it) and 16 MB from the door, straight from a client of our own and
through the launcher in turn, five times each (quendal run, the caller on a socket). Needs root
(the user, the privileged port rlogind trusts).
    bench/remote.py BUILD_DIR"""

import os
import pwd
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from stream import after_mark

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
quendal = os.path.join(build, "quendal")
if os.geteuid() != 0 or not os.path.exists("/usr/sbin/in.rlogind"):
    print("skipped: needs root and rsh-redone-server")
    sys.exit(0)
SIZE = 16 * 1024 * 1024
MARK = b"@@START@@"
base = tempfile.mkdtemp(prefix="quendal-remote-bench.")
os.chmod(base, 0o755)
door = os.path.join(base, "door.sh")
with open(door, "w") as f:
    f.write("#!/bin/sh\nstty raw -echo\ncase \"$TERM\" in\nbench-echo) exec cat ;;\n"
            f"*) printf '{MARK.decode()}'; exec head -c {SIZE} /dev/zero ;;\nesac\n")
os.chmod(door, 0o755)
user = "qbench%d" % (os.getpid() % 100000)
home = os.path.join(base, "home")
subprocess.run(["useradd", "-M", "-d", home, "-s", door, user], check=True)
os.mkdir(home)
for name, text in ((".rhosts", "localhost bench\n127.0.0.1 bench\n"), (".hushlogin", "")):
    with open(os.path.join(home, name), "w") as f:
        f.write(text)
    os.chmod(os.path.join(home, name), 0o600)
    os.chown(os.path.join(home, name), pwd.getpwnam(user).pw_uid, pwd.getpwnam(user).pw_gid)
os.chown(home, pwd.getpwnam(user).pw_uid, pwd.getpwnam(user).pw_gid)
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
conf = os.path.join(base, "inetd.conf")
with open(conf, "w") as f:
    f.write(f"127.0.0.1:{port} stream tcp nowait root /usr/sbin/in.rlogind in.rlogind\n")
inetd = subprocess.Popen([shutil.which("inetd") or "/usr/sbin/inetd", "-i", conf])
time.sleep(0.5)
node = os.path.join(base, "node")
os.mkdir(node)
subprocess.run([os.path.join(build, "pcbsys"), "new", os.path.join(node, "PCBOARD.SYS")],
               check=True)
with open(os.path.join(node, "doors.ini"), "w") as f:
    for name, term in (("echo", "bench-echo"), ("bulk", "bench-bulk")):
        f.write(f"[{name}]\ncommand = rlogin://{user}@127.0.0.1:{port}\n"
                f"client-user = bench\nterm = {term}\n")


def direct(term):
    s = socket.socket()
    for p in range(1023, 511, -1):
        try:
            s.bind(("127.0.0.1", p))
            break
        except OSError:
            pass
    s.connect(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    s.sendall(b"\0bench\0" + user.encode() + b"\0" + term.encode() + b"\0")
    assert s.recv(1) == b"\0"
    return s, None


def launched(name):
    ours, theirs = socket.socketpair()
    p = subprocess.Popen([quendal, "--catalogue", "doors.ini", "--state-dir", "state", "run",
                          name], cwd=node, stdin=theirs, stdout=theirs,
                         stderr=subprocess.DEVNULL,
                         env={"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C"})
    theirs.close()
    return ours, p


def drain(s, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if select.select([s], [], [], 0.05)[0]:
            if not s.recv(65536):
                return


def round_trips(s, count=2000):
    drain(s, 1.0)  # the banner and what the login writes
    times = []
    for i in range(count):
        key = bytes([97 + i % 26])
        start = time.perf_counter()
        s.sendall(key)
        got = b""
        while key not in got:
            select.select([s], [], [], 5)
            got += s.recv(64)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def rate(s):
    total, took = after_mark(s, MARK)
    assert total >= SIZE, total
    return SIZE / (1 << 20) / took


def both(measure, direct_term, entry, rounds=5):
    """The medians of measure of the same door, straight and through the
    launcher, taken in turn: a noisy machine's swings fall on both."""
    figures = {"direct": [], "launcher": []}
    for _ in range(rounds):
        for label, opener, arg in (("direct", direct, direct_term), ("launcher", launched, entry)):
            s, p = opener(arg)
            figures[label].append(measure(s))
            s.close()
            if p:
                p.wait(timeout=20)
    return statistics.median(figures["direct"]), statistics.median(figures["launcher"])


try:
    straight, through = both(round_trips, "bench-echo", "echo")
    print("keystroke round trip, median of 5 medians of 2000: direct %.3f ms, through the launcher %.3f ms "
          "(adds %.3f ms)" % (straight, through, through - straight))
    straight, through = both(rate, "bench-bulk", "bulk")
    print("16 MB from the door, median of 5: direct %.1f MB/s, through the launcher %.1f MB/s (%.2fx)"
          % (straight, through, through / straight))
finally:
    inetd.terminate()
    subprocess.run(["pkill", "-9", "-u", user])
    subprocess.run(["userdel", user])
    shutil.rmtree(base, ignore_errors=True)
