#!/usr/bin/env bash
# Measures the launcher against the least a launcher can do (a program that
# runs sh -c "exec ./door.sh" and waits; for /F, one that first writes
# REMOTE.INF in place with O_TRUNC), in one run:
# wall time (the two in turn, 1,000 rounds, as ratios of medians and pair
# by pair), the instructions of each (callgrind, main process only), the
# page faults of each and the launcher's own peak resident memory; then the
# caller's line, telnet, DOS doors and remote doors.
#   bench/run.sh [BUILD_DIR]     (needs valgrind and perf)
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

"${CXX:-c++}" -O2 -o "$node/interleave" "$bench/interleave.cpp"

echo "== wall time, $(nproc) cores, $(stat -f -c %T .), in turn with the minimal launcher"
for mode in /F /R /E:nm:cs:pw; do
    floor=./minimal
    [ "$mode" = /F ] && floor="./minimal inf"
    printf 'quendal door.sh %-12s ' "$mode"
    # shellcheck disable=SC2086
    ./interleave "${BENCH_RUNS:-1000}" "$quendal" door.sh "$mode" -- $floor
done

echo "== instructions (callgrind) and page faults, the launcher itself"
count() {
    env -i PATH=/usr/bin:/bin COMSPEC=/bin/sh valgrind --tool=callgrind --child-silent-after-fork=yes \
        --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,
}
faults() {
    perf stat -i -x, -e page-faults -r 50 -- "$@" 2>&1 >/dev/null | cut -d, -f1
}
floor=$(count ./minimal inf)
for mode in /F /R /E:nm:cs:pw; do
    refs=$(count "$quendal" door.sh "$mode")
    echo "quendal door.sh $mode: $refs instructions, $(awk "BEGIN { printf \"%.2f\", $refs / $floor }")x the minimal launcher's $floor; $(faults "$quendal" door.sh "$mode") page faults against $(faults ./minimal inf)"
done

echo "== peak resident memory of the launcher itself"
"$quendal" slow.sh /F >/dev/null &
pid=$!
sleep 0.15 # the launcher is waiting for its child by now
grep VmHWM "/proc/$pid/status" | sed 's/^/quendal door.sh \/F: /'
wait "$pid"

echo "== the caller's line (relay): throughput, keystroke latency, idle wake-ups, start-up"
python3 "$bench/line.py" "$build"

echo "== the relay's own CPU and peak memory, against the table relay"
python3 "$bench/relay_cpu.py" "$build"

echo "== telnet on the caller's line (--telnet): throughput against the relay without it"
python3 "$bench/telnet.py" "$build"

echo "== DOS doors (--dos): start to first byte, keystroke latency, idle CPU"
python3 "$bench/dos.py" "$build"

echo "== remote doors (rlogin): keystroke round trip and throughput against a direct connection"
python3 "$bench/remote.py" "$build"
