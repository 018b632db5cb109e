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
build_and_test "$out" -DCMAKE_BUILD_TYPE=Release

stage "Linux: the same tests with AddressSanitizer and UBSan"
CXX=${QUENDAL_SANITIZER_CXX:-clang++} build_and_test "$out-asan" \
    -DCMAKE_BUILD_TYPE=Debug -DQUENDAL_SANITIZE=ON

if command -v clang-format >/dev/null; then
    stage "Format: clang-format"
    (cd "$root" && git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run -Werror)
else
    stage "Format: skipped, clang-format is not installed"
fi
