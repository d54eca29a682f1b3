#!/usr/bin/env bash
# Builds everything with AddressSanitizer (leak checking included) and
# UndefinedBehaviorSanitizer into build-asan/ and runs the whole test suite.
# Any report, from a test program or from a program a test starts, fails the
# run; the reports are kept in build-asan/sanitizer-reports/.
#
#   bash scripts/asan.sh [ctest regex]
#
# Set ASAN_JOBS to change the build's and the run's parallelism (default 4).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-asan"
jobs="${ASAN_JOBS:-4}"
regex="${1:-}"

# A fresh clone lacks the typefaces the build embeds; the set-up step
# fetches them (and does nothing when all is there).
bash "$root/scripts/setup.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# RelWithDebInfo keeps the framework's Release-only -O3 and link-time
# optimisation out; -O1 keeps the run fast enough and the stacks readable;
# NDEBUG keeps the framework in its release mode, as shipped. Every check
# stops the program, except shift-base: it is left recoverable only so that
# the one framework report in asan-suppressions.txt can be suppressed (a
# report that is not suppressed still stops the program: halt_on_error).
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=shift-base"
flags="$sanitize -O1 -g -fno-omit-frame-pointer -DNDEBUG"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
    -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
    -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" >/dev/null

# Each process writes its reports to its own file, so that a report from a
# program a test starts (the standalone program, the command-line tools) is
# seen even where the test does not look at that program's exit code. The
# options hold for the build too: it runs the test programs to list their
# tests.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
common="log_path=$reports/report print_stacktrace=1"
export ASAN_OPTIONS="$common detect_leaks=1 halt_on_error=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="$common halt_on_error=1 suppressions=$root/scripts/asan-suppressions.txt ${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt ${LSAN_OPTIONS:-}"

status=0
cmake --build "$build" -j "$jobs" || status=1

selection=()
if [ -n "$regex" ]; then
    selection=(-R "$regex")
fi
if [ "$status" -eq 0 ]; then
    (cd "$build" && ctest -j "$jobs" --output-on-failure "${selection[@]}") || status=1
fi

if compgen -G "$reports/report*" >/dev/null; then
    for report in "$reports"/report*; do
        echo "== $report"
        cat "$report"
    done
    status=1
fi

if [ "$status" -ne 0 ]; then
    echo "asan: failed (reports, if any, in $reports)"
    exit 1
fi
echo "asan: all clean"
