#!/usr/bin/env python3
"""DOS doors under --dos, measured: the time from starting the launcher to
the door's first byte at the caller, from the door's last byte to the
launcher's end, a whole run of a door that writes one line and exits
against the emulator alone starting and exiting (interleaved), the latency
one keystroke gains through the relay against a caller on the emulator's
line directly, and the CPU of an idle run, the emulator's and the
launcher's apart.
    bench/dos.py BUILD_DIR"""

import os
import pty
import select
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import tty

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
quendal = os.path.join(build, "quendal")
if not shutil.which("dosbox") or not shutil.which("nasm"):
    print("skipped: dosbox and nasm are needed")
    sys.exit(0)
work = tempfile.mkdtemp(prefix="quendal-dos-bench.")
node = os.path.join(work, "node")
os.makedirs(node)
subprocess.run([os.path.join(build, "pcbsys"), "new", os.path.join(node, "PCBOARD.SYS")],
               check=True)


def assemble(name):
    path = os.path.join(work, name.upper() + ".COM")
    subprocess.run(["nasm", "-f", "bin", "-I", os.path.join(root, "tests/e2e/dos") + "/", "-o",
                    path, os.path.join(root, "tests/e2e/dos", name + ".asm")], check=True)
    return path


door = assemble("fossil")
one_line = assemble("level7")  # writes one line and exits
# The caller's terminal answers no probe; its locale says UTF-8.
ENV = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8"}
# A stand-in dosbox that keeps a copy of the run's directory for the direct
# runs (unconfined, so that it may write beside it).
bindir = os.path.join(work, "bin")
os.makedirs(bindir)
with open(os.path.join(bindir, "dosbox"), "w") as f:
    f.write(f"#!/bin/sh\ncp -r \"$(dirname \"$2\")\" {work}/kept 2>/dev/null\n"
            f"exec {shutil.which('dosbox')} \"$@\"\n")
os.chmod(os.path.join(bindir, "dosbox"), 0o755)
KEEPING = {"PATH": bindir + ":" + os.environ["PATH"], "LANG": "C.UTF-8"}


def on_pty(argv, env=ENV):
    master, slave = pty.openpty()
    tty.setraw(slave)
    p = subprocess.Popen(argv, cwd=node, env=env, stdin=slave, stdout=slave,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(slave)
    return p, master


def read_until(fd, wanted, seen=b"", timeout=15, recv=None):
    deadline = time.monotonic() + timeout
    while wanted not in seen:
        if not select.select([fd], [], [], deadline - time.monotonic())[0]:
            raise SystemExit(f"timed out waiting for {wanted!r}")
        seen += recv(1 << 16) if recv else os.read(fd, 1 << 16)
    return seen


def keystrokes(send, fd, recv=None, count=50):
    times = []
    for i in range(count):
        key = b"abcdefghijklmnop"[i % 16:i % 16 + 1]
        started = time.perf_counter()
        send(key)
        read_until(fd, b"got " + key + b"\r\n", recv=recv)
        times.append(time.perf_counter() - started)
    return times


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(c) for c in f.read().split()]


# Start-up: the launcher started to the door's first byte at the caller;
# the end: the door's last byte to the launcher's exit.
starts, ends = [], []
for _ in range(10):
    started = time.perf_counter()
    p, master = on_pty([quendal, "--dos", door, "/F"])
    read_until(master, b"Hello through FOSSIL")
    starts.append(time.perf_counter() - started)
    os.write(master, b"q")
    read_until(master, b"Goodbye from FOSSIL\r\n")
    last = time.perf_counter()
    p.wait(timeout=15)
    ends.append(time.perf_counter() - last)
    os.close(master)
for name, values in (("start to first byte", starts), ("door's last byte to the end", ends)):
    print(f"{name}: median {statistics.median(values) * 1000:.0f} ms "
          f"(min {min(values) * 1000:.0f}, max {max(values) * 1000:.0f}, 10 runs)")

# A whole run of a door that writes one line and exits, against the
# emulator alone starting and exiting, in turn.
alone = os.path.join(work, "alone")
os.makedirs(alone)
with open(os.path.join(alone, "exit.conf"), "w") as f:
    f.write("[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\nEXIT\n")
ALONE_ENV = {"PATH": os.environ["PATH"], "HOME": alone, "SDL_VIDEODRIVER": "dummy",
             "SDL_AUDIODRIVER": "dummy"}
runs, emulator_runs = [], []
for _ in range(10):
    started = time.perf_counter()
    p, master = on_pty([quendal, "--dos", one_line, "/F"])
    read_until(master, b"ending with errorlevel 7")
    p.wait(timeout=15)
    runs.append(time.perf_counter() - started)
    os.close(master)
    started = time.perf_counter()
    subprocess.run(["dosbox", "-conf", os.path.join(alone, "exit.conf"), "-noconsole", "-exit"],
                   env=ALONE_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    emulator_runs.append(time.perf_counter() - started)
print(f"a one-line door's whole run: median {statistics.median(runs) * 1000:.0f} ms; the "
      f"emulator alone starting and exiting {statistics.median(emulator_runs) * 1000:.0f} ms; "
      f"ratio {statistics.median(runs) / statistics.median(emulator_runs):.2f} (10 runs each)")

# Latency and idle CPU through the launcher.
p, master = on_pty([quendal, "--dos-unconfined", door, "/F"], env=KEEPING)
read_until(master, b"Hello through FOSSIL")
relayed = keystrokes(lambda b: os.write(master, b), master)
emulator = children(p.pid)[0]
before = (cpu_seconds(p.pid), cpu_seconds(emulator))
time.sleep(10)
after = (cpu_seconds(p.pid), cpu_seconds(emulator))
os.write(master, b"q")
p.wait(timeout=15)
os.close(master)

# The same door, the caller on the emulator's line itself.
kept = os.path.join(work, "kept")
listener = socket.create_server(("127.0.0.1", 0))
port = listener.getsockname()[1]
config = open(os.path.join(kept, "dosbox.conf")).read()
start = config.index("port:") + 5
config = config[:start] + str(port) + config[config.index(" ", start):]
private = config.split('MOUNT E "')[1].split('"')[0]
config = config.replace(private, kept)
with open(os.path.join(kept, "dosbox.conf"), "w") as f:
    f.write(config)
direct = subprocess.Popen(["dosbox", "-conf", os.path.join(kept, "dosbox.conf"), "-noconsole",
                           "-exit"], env=dict(os.environ, HOME=kept, SDL_VIDEODRIVER="dummy",
                                              SDL_AUDIODRIVER="dummy"),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
line, _ = listener.accept()
line.sendall(b"\0")
line.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
read_until(line.fileno(), b"Hello through FOSSIL", recv=line.recv)
plain = keystrokes(line.sendall, line.fileno(), recv=line.recv)
line.sendall(b"q")
direct.wait(timeout=15)

added = statistics.median(relayed) - statistics.median(plain)
print(f"keystroke round trip: {statistics.median(relayed) * 1000:.2f} ms through the launcher, "
      f"{statistics.median(plain) * 1000:.2f} ms on the emulator's line directly "
      f"(the relay adds {added * 1000:.2f} ms; medians of 50)")
print(f"idle run, 10 s: the emulator {(after[1] - before[1]) * 10:.1f} % of a core, "
      f"the launcher {(after[0] - before[0]) * 10:.2f} %")
shutil.rmtree(work)
