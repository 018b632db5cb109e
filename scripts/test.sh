#!/usr/bin/env bash
# Builds and runs every test suite: the Linux build, the same suites under
# AddressSanitizer and UBSan, the format check, and the Windows build under
# Wine when its toolchain is installed. Stops at the first failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=${QUENDAL_BUILD_ROOT:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)

stage() { printf '\n== %s\n' "$*"; }

build_and_test() { # dir, then cmake options
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage "Linux: build and run the unit and end-to-end tests"
build_and_test "$out" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

stage "Demo: the launcher in the sample node, all three modes"
cmake --build "$out" --target demo >/dev/null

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
    -DQUENDAL_FUZZ=ON -DQUENDAL_TESTS=OFF >/dev/null
cmake --build "$out-fuzz" -j "$jobs"
for target in record options; do
    # libFuzzer adds what it finds to its first corpus folder: a scratch copy.
    corpus="$out-fuzz/corpus-$target"
    rm -rf "$corpus" && cp -r "$root/tests/fuzz/corpus/${target/options/args}" "$corpus"
    log="$out-fuzz/$target.log"
    if ! (cd "$out-fuzz" && "./tests/fuzz/${target}_fuzz" -max_total_time="$QUENDAL_FUZZ_SECONDS" \
        -print_final_stats=1 "$corpus" >"$log" 2>&1); then
        tail -n 40 "$log"
        echo "fuzz target $target found a fault; the input is in $out-fuzz" >&2
        exit 1
    fi
    echo "$target: $(grep -E 'stat::number_of_executed_units' "$log")"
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
    mkdir -p "$out-windows"
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -p 2>/dev/null || true
    trap '"$wineserver" -k 2>/dev/null || true' EXIT
    build_and_test "$out-windows" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
elif [ -n "${QUENDAL_REQUIRE_ALL:-}" ]; then
    echo "Windows suite needed but $mingw or $wine is missing" >&2
    exit 1
else
    stage "Windows: SKIPPED ($mingw or $wine is not installed)"
fi

stage "All suites passed"
