"""A door run whose state is a database against the same run with a state
directory, in turn (the median added milliseconds, pair by pair), beside
what one slot costs a client that already has libpq loaded (connect, take
the lock, let it go: the companion itself, asked over and over) and a
client started for it, as the companion is where no keeper is there yet.
The runs after the first are handed to the keeper's companions.
    python3 bench/database.py [BUILD_DIR]    (needs Debian's postgresql)"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
import database  # noqa: E402 (the tests' private server)

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
rounds = int(os.environ.get("BENCH_RUNS", "300"))
server = database.Server()
node = tempfile.mkdtemp(prefix="quendal-bench-db-")
try:
    subprocess.run([f"{build}/pcbsys", "new", "PCBOARD.SYS"], cwd=node, check=True)
    with open(os.path.join(node, "door.sh"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(node, "door.sh"), 0o755)
    with open(os.path.join(node, "doors.ini"), "w") as f:
        f.write("[lord]\ncommand = door.sh\nmax-nodes = 1\n")
    subprocess.run(["c++", "-O2", "-o", f"{node}/interleave", f"{here}/interleave.cpp"],
                   check=True)
    uri = server.uri()
    launcher = [f"{build}/quendal", "--catalogue", "doors.ini", "--state-dir"]
    # The first run makes the tables.
    subprocess.run(launcher + [uri, "run", "lord"], cwd=node, check=True,
                   stdout=subprocess.DEVNULL)
    os.environ["COMSPEC"] = "/bin/sh"
    print(f"== quendal run lord, {os.cpu_count()} cores: a database state (loopback TCP) "
          "against a state directory")
    subprocess.run([f"{node}/interleave", str(rounds), *launcher, uri, "run", "lord", "--",
                    *launcher, f"{node}/state", "run", "lord"], cwd=node, check=True)

    companion = subprocess.Popen([f"{build}/quendal-pgstate"], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True, bufsize=1)

    def ask(line):
        companion.stdin.write(line + "\n")
        return companion.stdout.readline()

    took = []
    for _ in range(100):
        started = time.perf_counter()
        assert ask(f"do=connect uri={uri}").startswith("ok")
        assert ask("do=take door=bench slots=1 node=1 caller=x since=x pid=1").startswith("taken")
        assert ask("do=release").startswith("ok")
        took.append(time.perf_counter() - started)
    companion.stdin.close()
    companion.wait()
    print(f"a slot with libpq loaded (connect, lock, let go): median "
          f"{statistics.median(took) * 1e3:.3f} ms over 100")

    # The same from a client started for it, as every run's companion is.
    took = []
    for _ in range(100):
        started = time.perf_counter()
        companion = subprocess.Popen([f"{build}/quendal-pgstate"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        assert ask(f"do=connect uri={uri}").startswith("ok")
        assert ask("do=take door=bench slots=1 node=1 caller=x since=x pid=1").startswith("taken")
        assert ask("do=release").startswith("ok")
        companion.stdin.close()
        companion.wait()
        took.append(time.perf_counter() - started)
    print(f"a slot from a client started for it (start, connect, lock, let go, end): median "
          f"{statistics.median(took) * 1e3:.3f} ms over 100")
finally:
    shutil.rmtree(node, ignore_errors=True)
    server.close()
