#!/usr/bin/env bash
# Builds and runs every test suite: the Linux build, the same suites under
# AddressSanitizer and UBSan, the format check, and the Windows build under
# Wine when its toolchain is installed. Stops at the first failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${QUENDAL_BUILD_ROOT:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

stage() { printf '\n== %s\n' "$*"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build_and_test() { # dir, then cmake options
    local dir=$1
    shift
    # Warnings are errors here; a configuration without the test tools fails
    # and says which are missing.
    cmake -S "$root" -B "$dir" -DQUENDAL_WERROR=ON -DQUENDAL_REQUIRE_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage "Linux: build and run the unit and end-to-end tests"
build_and_test "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

stage "Demo: the launcher in the sample node, all three modes"
cmake --build "$out" --target demo >/dev/null

stage "Hardening: both programs are static-pie with full RELRO"
for program in "$out/quendal" "$out/pcbsys"; do
    readelf -hW "$program" | grep -q 'Type: *DYN' || { echo "$program is not position-independent" >&2; exit 1; }
    readelf -lW "$program" | grep -q GNU_RELRO || { echo "$program has no GNU_RELRO segment" >&2; exit 1; }
    readelf -dW "$program" | grep -q 'BIND_NOW' || { echo "$program is not bound at load (BIND_NOW)" >&2; exit 1; }
    readelf -lW "$program" | grep -q INTERP && { echo "$program needs a dynamic loader" >&2; exit 1; }
    echo "$(basename "$program"): DYN, GNU_RELRO, BIND_NOW, no interpreter"
done

stage "Budget: the launcher's own instructions (callgrind), at most 60,000"
mkdir "$scratch/node"
cp "$out/sample-node/PCBOARD.SYS" "$scratch/node/"
printf '#!/bin/sh\nexit 0\n' >"$scratch/node/door.sh"
chmod +x "$scratch/node/door.sh"
# The least a launcher can do, built as the launcher is, for the ratio.
"${CXX:-c++}" -O2 -static-pie -o "$scratch/minimal" "$root/bench/minimal_launcher.cpp"
# A fixed, small environment: the C library's start-up reads every entry.
instructions() {
    (cd "$scratch/node" && env -i PATH=/usr/bin:/bin COMSPEC=/bin/sh valgrind --tool=callgrind --child-silent-after-fork=yes \
        --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*refs: *//p' | tr -d ,)
}
refs=$(instructions "$out/quendal" door.sh /F)
floor=$(instructions "$scratch/minimal" inf)
echo "quendal door.sh /F: $refs instructions; the minimal launcher $floor;" \
    "ratio $(awk "BEGIN { printf \"%.2f\", $refs / $floor }")"
[ "$refs" -gt 0 ] && [ "$refs" -le 60000 ] || { echo "over the budget of 60,000" >&2; exit 1; }

stage "Package: the .deb passes lintian, unpacks and runs"
rm -f "$out"/quendal_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/quendal_*.deb)
lintian --fail-on error,warning --tag-display-limit 0 "$deb" ||
    { echo "lintian found errors or warnings" >&2; exit 1; }
unpacked=$scratch/unpacked
dpkg -x "$deb" "$unpacked"
"$unpacked/usr/bin/quendal" --version
"$unpacked/usr/bin/pcbsys" --help >/dev/null
echo "$(basename "$deb"): lintian clean; the unpacked programs run"

if command -v groff >/dev/null; then
    stage "Manual pages: groff -man -ww"
    for page in "$root"/man/*.[0-9]; do
        warnings=$(groff -man -t -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || { echo "$warnings" >&2; exit 1; }
    done
fi

stage "Linux: the same tests with AddressSanitizer and UBSan"
CXX=${QUENDAL_SANITIZER_CXX:-clang++} build_and_test "$out-asan" \
    -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON

stage "Fuzz: each libFuzzer target for ${QUENDAL_FUZZ_SECONDS:=10} s"
CXX=clang++ cmake -S "$root" -B "$out-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUENDAL_FUZZ=ON -DQUENDAL_TESTS=OFF -DQUENDAL_WERROR=ON >/dev/null
cmake --build "$out-fuzz" -j "$jobs"
fuzz_targets=(record options dropfile dropfile_read telnet catalogue door_output)
fuzz() { # target: its run, its log and its status in $out-fuzz
    # libFuzzer adds what it finds to its first corpus folder: a scratch copy.
    local corpus="$out-fuzz/corpus-$1"
    rm -rf "$corpus" && cp -r "$root/tests/fuzz/corpus/${1/options/args}" "$corpus"
    (cd "$out-fuzz" && "./tests/fuzz/${1}_fuzz" -max_total_time="$QUENDAL_FUZZ_SECONDS" \
        -print_final_stats=1 "$corpus" >"$out-fuzz/$1.log" 2>&1)
}
# As many at once as there are cores: each runs its time whatever the load.
for ((i = 0; i < ${#fuzz_targets[@]}; i += jobs)); do
    pids=()
    for target in "${fuzz_targets[@]:i:jobs}"; do
        fuzz "$target" &
        pids+=($!)
    done
    for n in "${!pids[@]}"; do
        target=${fuzz_targets[i + n]}
        if ! wait "${pids[n]}"; then
            tail -n 40 "$out-fuzz/$target.log"
            echo "fuzz target $target found a fault; the input is in $out-fuzz" >&2
            exit 1
        fi
        echo "$target: $(grep -E 'stat::number_of_executed_units' "$out-fuzz/$target.log")"
    done
done

if command -v clang-tidy >/dev/null; then
    stage "Lint: clang-tidy on the sources (checks in .clang-tidy)"
    (cd "$root" && git ls-files --cached --others --exclude-standard -- 'src/*.cpp' |
        grep -v '_windows\.cpp$' | xargs -P "$jobs" -n 4 clang-tidy -p "$out" --quiet 2>/dev/null)
else
    stage "Lint: skipped, clang-tidy is not installed"
fi

if command -v clang-format >/dev/null; then
    stage "Format: clang-format"
    (cd "$root" && git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror)
else
    stage "Format: skipped, clang-format is not installed"
fi

mingw=x86_64-w64-mingw32-g++-posix
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
if command -v "$mingw" >/dev/null && [ -x "$wine" ]; then
    stage "Windows: cross-build with MinGW-w64, run the same suites under Wine"
    # A prefix of the suite's own, started once and kept up for the whole run.
    export WINEPREFIX="$out-windows/wineprefix" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    # The persistent server first, in the prefix's folder: started after
    # wineboot, "wineserver -p" finds wineboot's server still running and
    # gives up (status 2), and the server then comes and goes with the
    # programs, booting the prefix's services anew each time. The one-minute
    # stalls of a unit test seen here all came in runs started that way.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true # until a server left from a run before is gone
    "$wineserver" -p
    setarch -R "$wine" wineboot -i >/dev/null 2>&1 || true
    trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
    build_and_test "$out-windows" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
elif [ -n "${QUENDAL_REQUIRE_ALL:-}" ]; then
    echo "Windows suite needed but $mingw or $wine is missing" >&2
    exit 1
else
    stage "Windows: SKIPPED ($mingw or $wine is not installed)"
fi

stage "All suites passed"
