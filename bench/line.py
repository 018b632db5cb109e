#!/usr/bin/env python3
"""The caller's line, measured: relay throughput with CP437 translation
against cat through the same kind of pty and against a minimal table-driven
relay (bench/minimal_relay.cpp) in the same run, a paste typed through the
relay (UTF-8 into a CP437 door) against binary mode, the latency one
keystroke gains through the relay (against the table relay too), the
launcher's wake-ups while an idle caller waits, and the relay's start-up
against the plain mode.
    bench/line.py BUILD_DIR"""

import os
import pty
import select
import statistics
import subprocess
import sys
import tempfile
import time
import tty

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
quendal = os.path.join(build, "quendal")
node = tempfile.mkdtemp(prefix="quendal-line-bench.")
subprocess.run([os.path.join(build, "pcbsys"), "new", os.path.join(node, "PCBOARD.SYS")],
               check=True)
ENV = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C.UTF-8"}


def door(name, body):
    path = os.path.join(node, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def on_pty(argv):
    master, slave = pty.openpty()
    tty.setraw(slave)
    p = subprocess.Popen(argv, cwd=node, env=ENV, stdin=slave, stdout=slave,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(slave)
    return p, master


def drain(master):
    total = 0
    while True:
        if select.select([master], [], [], 5)[0]:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:
                return total
            if not chunk:
                return total
            total += len(chunk)
        else:
            return total


# Throughput: 16 MB door to caller, of CP437's high half alone (each byte
# three of UTF-8: the worst case) and of an ANSI screen (a line of colour
# escapes, text and box drawing, a quarter of its bytes CP437's high half).
SCREEN = b"\x1b[1;37;44m\xc9" + b"\xcd" * 18 + b"\xbb\x1b[0m Welcome to the Night Owl, caller!\r\n"
for name, unit in (("high.bin", bytes(range(0x80, 0x100))), ("ansi.bin", SCREEN)):
    with open(os.path.join(node, name), "wb") as f:
        f.write(unit * (16 * 1024 * 1024 // len(unit)))
for name in ("high", "ansi"):
    door(f"{name}.sh", f"stty raw\nexec cat {name}.bin\n")
minimal = os.path.join(node, "minimal_relay")
subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-o", minimal,
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "minimal_relay.cpp")],
               check=True)
rates = {}
for label, argv in (("cat, high half", ["/bin/sh", "-c", "stty raw; exec cat high.bin"]),
                    ("minimal, high half", [minimal, "/bin/sh", "-c", "exec cat high.bin"]),
                    ("relay, high half", [quendal, "--charset=cp437", "--caller-charset=utf8",
                                          "high.sh", "/E:nn"]),
                    ("cat, ANSI screen", ["/bin/sh", "-c", "stty raw; exec cat ansi.bin"]),
                    ("relay, ANSI screen", [quendal, "--charset=cp437", "--caller-charset=utf8",
                                            "ansi.sh", "/E:nn"])):
    best, written = 0.0, 0
    for _ in range(3):
        start = time.monotonic()
        p, master = on_pty(argv)
        written = drain(master)
        p.wait()
        os.close(master)
        best = max(best, 16 / (time.monotonic() - start))
    rates[label] = (best, best * written / (16 * 1024 * 1024))
    print(f"{label:<20} {best:7.1f} MB/s of the door's bytes, "
          f"{rates[label][1]:7.1f} MB/s reaching the caller")
print(f"high half: relay / minimal relay "
      f"{rates['relay, high half'][0] / rates['minimal, high half'][0]:.2f}")
for kind in ("high half", "ANSI screen"):
    relay, cat = rates["relay, " + kind], rates["cat, " + kind]
    # UTF-8 makes the caller's pty carry more bytes than the door wrote.
    print(f"{kind}: relay / cat {relay[0] / cat[0]:.2f} in the door's bytes, "
          f"{relay[1] / cat[1]:.2f} in the bytes the caller's terminal carries")


# A paste: 8 MB typed as fast as the caller's terminal takes it, the door
# reading it all; UTF-8 box drawing into a CP437 door against the same bytes
# in binary mode.
PASTE = "╔═╗é".encode() * (8 * 1024 * 1024 // len("╔═╗é".encode()))


def paste(argv, typed):
    p, master = on_pty(argv)
    os.set_blocking(master, False)
    start = time.monotonic()
    sent = 0
    while p.poll() is None:
        want = [master] if sent < len(typed) else []
        readable, writable, _ = select.select([master], want, [], 1)
        if readable:
            try:
                os.read(master, 1 << 16)
            except OSError:
                pass
        if writable:
            try:
                sent += os.write(master, typed[sent:sent + 65536])
            except BlockingIOError:
                pass
    took = time.monotonic() - start
    os.close(master)
    return len(typed) / took / 1e6


chars = len(PASTE.decode())
door("paste-cp437.sh", f"stty raw -echo\nexec head -c {chars} >/dev/null\n")
door("paste-binary.sh", f"stty raw -echo\nexec head -c {len(PASTE)} >/dev/null\n")
typed = {
    "binary": max(paste([quendal, "--charset=binary", "paste-binary.sh", "/E:nn"], PASTE)
                  for _ in range(3)),
    "UTF-8 into CP437": max(paste([quendal, "--charset=cp437", "--caller-charset=utf8",
                                   "paste-cp437.sh", "/E:nn"], PASTE) for _ in range(3)),
}
for label, rate in typed.items():
    print(f"paste, {label:<17} {rate:7.1f} MB/s typed")
print(f"paste: UTF-8 / binary {typed['UTF-8 into CP437'] / typed['binary']:.2f}")


# Latency: one byte typed, echoed by the door, back at the caller.
door("echo.sh", "stty raw -echo\nexec cat\n")


def latencies(argv, samples=300):
    p, master = on_pty(argv)
    time.sleep(0.5)
    drain_until = time.monotonic() + 0.3
    while time.monotonic() < drain_until:
        if select.select([master], [], [], 0.05)[0]:
            os.read(master, 4096)
    out = []
    for _ in range(samples):
        start = time.perf_counter()
        os.write(master, b"x")
        got = b""
        while b"x" not in got:
            select.select([master], [], [], 2)
            got += os.read(master, 64)
        out.append((time.perf_counter() - start) * 1e3)
    p.kill()
    p.wait()
    os.close(master)
    return out


# Each kind in turn, five rounds, so that a busy moment of the machine falls
# on all three alike; the floor is the table relay's.
kinds = {
    "direct": ["/bin/sh", "-c", "stty raw -echo; exec cat"],
    "minimal": [minimal, "/bin/sh", "-c", "stty raw -echo; exec cat"],
    "relay": [quendal, "--charset=cp437", "--caller-charset=utf8", "echo.sh", "/E:nn"],
}
taken = {label: [] for label in kinds}
for _ in range(5):
    for label, argv in kinds.items():
        taken[label] += latencies(argv, samples=100)
for label, values in taken.items():
    values.sort()
    print(f"keystroke, {label:<7} median {statistics.median(values):.3f} ms  "
          f"p99 {values[int(len(values) * 0.99)]:.3f} ms")
median = {label: statistics.median(values) for label, values in taken.items()}
print(f"added by the relay: median {median['relay'] - median['direct']:.3f} ms; "
      f"against the table relay {(median['relay'] - median['minimal']) * 1000:+.0f} us")


# Wake-ups of an idle relay: the launcher's context switches while the door
# waits and the caller types nothing, deadlines far away.
door("idle.sh", "exec sleep 600\n")
seconds = int(os.environ.get("BENCH_IDLE_SECONDS", "60"))
p, master = on_pty([quendal, "--time-limit=60", "--idle=60", "--charset=cp437", "idle.sh",
                    "/E:nn"])
time.sleep(1)


def switches(pid):
    with open(f"/proc/{pid}/status") as f:
        return sum(int(line.split()[1]) for line in f
                   if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))


before = switches(p.pid)
time.sleep(seconds)
print(f"idle relay over {seconds} s: {switches(p.pid) - before} wake-ups of the launcher")
p.kill()
p.wait()
os.close(master)

# Start-up: the relay mode against the plain mode (the door exits at once).
door("quick.sh", "exit 0\n")
runs = 200


def timed(argv):
    # The caller's input a pipe that stays open: its end would be a hang-up.
    reader, writer = os.pipe()
    values = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, cwd=node, env=ENV, stdin=reader, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        values.append(time.perf_counter() - start)
    os.close(reader)
    os.close(writer)
    return statistics.median(values) * 1e3


plain = timed([quendal, "quick.sh", "/E:nn"])
relay = timed([quendal, "--charset=utf8", "quick.sh", "/E:nn"])
print(f"start-up: plain {plain:.3f} ms, relay {relay:.3f} ms, ratio {relay / plain:.2f}")
