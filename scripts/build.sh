#!/usr/bin/env bash
# Configures and builds everything into build/ at the repository's root.
#   bash scripts/build.sh [--clang] [--engine-only] [cmake --build arguments]
# The options choose the compiler and the part built, each into a folder of
# its own (see build-options.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/build-options.sh"

# A compiler cache, when installed, makes a rebuild after a fresh clone or a
# branch switch compile only what really changed.
launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # The build names its files by absolute paths; hashed relative to the
    # clone instead, a clone in another folder finds what this one compiled.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
fi

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "${configure_options[@]}"
fi
cmake --build "$build" "$@"
