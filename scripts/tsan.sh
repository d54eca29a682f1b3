#!/usr/bin/env bash
# Builds the processor, the VST3 host, the UI kit and the update check test
# programs (and the standalone program) with ThreadSanitizer into
# build-tsan/ and runs them. Any report fails the run.
#
#   bash scripts/tsan.sh [gtest filter]
#
# Set TSAN_JOBS to change the build's parallelism (default 4).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-tsan"
jobs="${TSAN_JOBS:-4}"
filter="${1:-*}"

# A fresh clone lacks the typefaces the build embeds; the set-up step
# fetches them (and does nothing when all is there).
bash "$root/scripts/setup.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# RelWithDebInfo keeps the framework's Release-only -O3 and link-time
# optimisation out; -O1 keeps the run fast enough and the stacks readable;
# NDEBUG keeps the framework in its release mode, as shipped.
sanitize="-fsanitize=thread -O1 -g -fno-omit-frame-pointer -DNDEBUG"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "${launcher[@]}" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$sanitize" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread >/dev/null

programs=(processor_tests vst3_host_tests corvane_tests updates_tests)
targets=("${programs[@]}" Pelorbank_Standalone)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
failed=()

run() {
    local name="$1"
    shift
    local log="$build/tsan-$name.log"
    echo "== $name"
    if "$@" >"$log" 2>&1 && ! grep -q "WARNING: ThreadSanitizer" "$log"; then
        tail -n 3 "$log"
    else
        cat "$log"
        failed+=("$name")
    fi
}

# Every program runs on a virtual display: the UI kit's and the VST3 host's
# tests open windows, and the others do not mind having one.
display=(bash "$root/tests/support/own_display.sh" 1280x800x24)
for program in "${programs[@]}"; do
    binary="$(find "$build/tests" -type f -name "$program" -perm -u+x | head -n 1)"
    if [ -z "$binary" ]; then
        echo "== $program: not built"
        failed+=("$program")
        continue
    fi
    run "$program" "${display[@]}" "$binary" --gtest_filter="$filter"
done

standalone="$build/formats/Pelorbank_artefacts/RelWithDebInfo/Standalone/Pelorbank Limiter"
run standalone bash "$root/tests/standalone/shows_window.sh" "$standalone"

if [ "${#failed[@]}" -gt 0 ]; then
    echo "tsan: failed: ${failed[*]}"
    exit 1
fi
echo "tsan: all clean"
