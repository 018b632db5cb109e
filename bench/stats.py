"""quendal stats over a generated log of a million lines (half of them end
lines) against mawk summing the same file's seconds, in turn; and the
launcher's peak memory, which must not grow with the log.
    python3 bench/stats.py [BUILD_DIR]"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(os.environ.get("BENCH_RUNS", "5"))
folder = tempfile.mkdtemp(prefix="quendal-bench-stats-")
log = os.path.join(folder, "run.log")
try:
    rng = random.Random(7)
    with open(log, "w") as f:
        for i in range(500_000):
            door = f"door{rng.randrange(40)}"
            caller = f"caller {rng.randrange(2000)}"
            head = (f"time=2026-12-{1 + i % 28:02d}T10:{i % 60:02d}:00Z run={i:016x} ")
            fields = (f'node={i % 16} nodedir=/bbs/node{i % 16} caller="{caller}" '
                      f"door=/bbs/doors/{door}.sh entry={door} mode=/F")
            f.write(head + "event=start " + fields + "\n")
            outcome = rng.choice(["ended status=0", "hung-up", "time-ran-out", "busy"])
            f.write(head + "event=end " + fields + f" outcome={outcome} "
                    f"seconds={rng.uniform(0, 3600):.3f}\n")
    size = os.path.getsize(log)
    mawk = shutil.which("mawk") or "awk"
    commands = {
        "quendal stats": [f"{build}/quendal", "stats", log],
        "mawk": [mawk, '/ event=end / { for (i = 1; i <= NF; i++) if (substr($i, 1, 8) == '
                       '"seconds=") s += substr($i, 9) } END { print s }', log],
    }
    took = {name: [] for name in commands}
    peak = 0
    for _ in range(rounds):
        for name, command in commands.items():
            started = time.perf_counter()
            p = subprocess.Popen(command, stdout=subprocess.DEVNULL)
            _, status, usage = os.wait4(p.pid, 0)
            took[name].append(time.perf_counter() - started)
            assert status == 0, name
            if name == "quendal stats":
                peak = max(peak, usage.ru_maxrss)
    q, m = statistics.median(took["quendal stats"]), statistics.median(took["mawk"])
    print(f"== a log of 1,000,000 lines ({size / 1e6:.0f} MB), {rounds} rounds in turn")
    print(f"quendal stats: median {q:.3f} s; mawk summing its seconds: {m:.3f} s; "
          f"ratio {q / m:.2f}")
    print(f"quendal stats: peak resident memory {peak / 1024:.1f} MB")
finally:
    shutil.rmtree(folder, ignore_errors=True)
