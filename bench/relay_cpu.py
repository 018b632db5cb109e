#!/usr/bin/env python3
"""The relay's own CPU per MiB of a door's output, against the table relay
(bench/minimal_relay.cpp) on the same 16 MiB, in turn: text, CP437's upper
half and ANSI art, each translated to UTF-8; and the relay's peak resident
memory on the ANSI art. The CPU is the relay process's alone (perf stat
--no-inherit), not its door's.
    bench/relay_cpu.py BUILD_DIR [ROUNDS]"""

import os
import pty
import shutil
import statistics
import subprocess
import sys
import tempfile
import tty

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
quendal = os.path.join(build, "quendal")
if not shutil.which("perf"):
    print("skipped: perf is needed")
    sys.exit(0)
work = tempfile.mkdtemp(prefix="quendal-relay-bench.")
subprocess.run([os.path.join(build, "pcbsys"), "new", os.path.join(work, "PCBOARD.SYS")],
               check=True)
UNITS = {
    "text": b"The quick brown fox jumps over the lazy dog, said the sysop.\r\n",
    "upper half": bytes(range(0x80, 0x100)),
    "ANSI art": b"\x1b[1;37;44m\xc9" + b"\xcd" * 18 + b"\xbb\x1b[0m Welcome to the Night Owl!\r\n",
}
for n, (kind, unit) in enumerate(UNITS.items()):
    with open(os.path.join(work, f"{n}.bin"), "wb") as f:
        f.write(unit * (16 * 1024 * 1024 // len(unit)))
    with open(os.path.join(work, f"{n}.sh"), "w") as f:
        f.write(f"#!/bin/sh\nstty raw\nexec cat {n}.bin\n")
    os.chmod(os.path.join(work, f"{n}.sh"), 0o755)
minimal = os.path.join(work, "minimal_relay")
subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-o", minimal,
                os.path.join(os.path.dirname(os.path.abspath(__file__)), "minimal_relay.cpp")],
               check=True)
ENV = {"PATH": os.environ["PATH"], "COMSPEC": "/bin/sh", "LANG": "C.UTF-8"}


def run(argv, sample_memory=False):
    """(ms of the relay's CPU per MiB, its peak resident kB) for one run on a pty."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    counted = os.path.join(work, "perf.txt")
    p = subprocess.Popen(["perf", "stat", "-i", "-x,", "-e", "task-clock", "-o", counted, "--"]
                         + argv, cwd=work, env=ENV, stdin=slave, stdout=slave,
                         stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(slave)
    peak = 0
    while True:
        try:
            if not os.read(master, 1 << 16):
                break
        except OSError:
            break
        if sample_memory:
            try:
                relay = open(f"/proc/{p.pid}/task/{p.pid}/children").read().split()[0]
                for line in open(f"/proc/{relay}/status"):
                    if line.startswith("VmHWM"):
                        peak = max(peak, int(line.split()[1]))
            except (OSError, IndexError):
                pass
    p.wait()
    os.close(master)
    with open(counted) as f:
        ms = next(float(line.split(",")[0]) for line in f if "task-clock" in line)
    return ms / 16, peak


for n, kind in enumerate(UNITS):
    table, ours, ratios = [], [], []
    for i in range(rounds):
        # In turn, the first of a pair alternating: A B B A ...
        pair = [lambda: table.append(run([minimal, "/bin/sh", "-c", f"exec cat {n}.bin"])[0]),
                 lambda: ours.append(run([quendal, "--charset=cp437", "--caller-charset=utf8",
                                          f"{n}.sh", "/E:nn"])[0])]
        for measure in pair if i % 2 == 0 else reversed(pair):
            measure()
        ratios.append(ours[-1] / table[-1])
    ratios.sort()
    # The least of each is its cost with the least noise of a shared machine.
    print(f"{kind:<11} relay {statistics.median(ours):5.2f} ms/MiB (least {min(ours):.2f}), "
          f"table relay {statistics.median(table):5.2f} (least {min(table):.2f}): ratio "
          f"{statistics.median(ours) / statistics.median(table):.2f}, of the least "
          f"{min(ours) / min(table):.2f} (pairs: median {statistics.median(ratios):.2f}, quartiles "
          f"{ratios[len(ratios) // 4]:.2f} to {ratios[3 * len(ratios) // 4]:.2f}; {rounds} rounds)")
_, peak = run([quendal, "--charset=cp437", "--caller-charset=utf8", "2.sh", "/E:nn"], True)
_, table_peak = run([minimal, "/bin/sh", "-c", "exec cat 2.bin"], True)
print(f"peak resident memory on ANSI art: the relay {peak} kB, the table relay {table_peak} kB")
shutil.rmtree(work)
