#!/usr/bin/env bash
# Measures the launcher against the least a launcher can do (a program that
# runs sh -c "exec ./door.sh" and waits; for /F, one that first writes
# REMOTE.INF in place with O_TRUNC), in one run:
# wall time (hyperfine, as ratios of medians), the launcher's own instruction
# count (callgrind, main process only) and its own peak resident memory.
#   bench/run.sh [BUILD_DIR]     (needs hyperfine and valgrind)
# BENCH_TMPDIR chooses the file system of the node (/dev/shm for tmpfs).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
bench=$(cd "$(dirname "$0")" && pwd)
quendal=$build/quendal
node=$(mktemp -d "${BENCH_TMPDIR:-/tmp}/quendal-bench.XXXXXX")
trap 'rm -rf "$node"' EXIT

"$build/pcbsys" new "$node/PCBOARD.SYS"
"$build/pcbsys" set --file "$node/PCBOARD.SYS" full-name="John Doe" connect-speed=28800 \
    password=secret comm-port="'1'" first-name=John
printf '#!/bin/sh\nexit 0\n' >"$node/door.sh"
printf '#!/bin/sh\nsleep 0.3\n' >"$node/slow.sh"
chmod +x "$node/door.sh" "$node/slow.sh"
# Built as the launcher is: static-pie, optimised.
"${CXX:-c++}" -O2 -static-pie -o "$node/minimal" "$bench/minimal_launcher.cpp"
cd "$node"
export COMSPEC=/bin/sh

echo "== wall time, $(nproc) cores, $(stat -f -c %T .)"
hyperfine -N --warmup 30 --runs "${BENCH_RUNS:-500}" --export-json times.json --style basic \
    "./minimal" "./minimal inf" "$quendal door.sh /F" "$quendal door.sh /R" \
    "$quendal door.sh /E:nm:cs:pw" 2>/dev/null >/dev/null
python3 - <<'PY'
import json
def label(command):
    program, _, rest = command.partition(" ")
    return (program.rsplit("/", 1)[-1] + " " + rest).strip()
results = {label(r["command"]): r["median"] for r in json.load(open("times.json"))["results"]}
spawn, inf = results["minimal"], results["minimal inf"]
for command, median in results.items():
    # /F against the yardstick that writes REMOTE.INF too, the rest against spawning alone.
    base, against = (inf, "minimal inf") if command.endswith("/F") else (spawn, "minimal")
    print(f"{command:<28} median {median * 1e3:6.3f} ms  ratio {median / base:5.2f} to {against}")
PY

echo "== instructions of the launcher itself (callgrind)"
for mode in /F /R /E:nm:cs:pw; do
    refs=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$quendal" door.sh "$mode" \
        2>&1 >/dev/null | sed -n 's/.*refs: *//p')
    echo "quendal door.sh $mode: $refs"
done

echo "== peak resident memory of the launcher itself"
"$quendal" slow.sh /F >/dev/null &
pid=$!
sleep 0.15 # the launcher is waiting for its child by now
grep VmHWM "/proc/$pid/status" | sed 's/^/quendal door.sh \/F: /'
wait "$pid"

echo "== the caller's line (relay): throughput, keystroke latency, idle wake-ups, start-up"
python3 "$bench/line.py" "$build"

echo "== telnet on the caller's line (--telnet): throughput against the relay without it"
python3 "$bench/telnet.py" "$build"

echo "== DOS doors (--dos): start to first byte, keystroke latency, idle CPU"
python3 "$bench/dos.py" "$build"

echo "== remote doors (rlogin): keystroke round trip and throughput against a direct connection"
python3 "$bench/remote.py" "$build"
