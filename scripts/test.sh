#!/usr/bin/env bash
# Sets up, builds everything and runs every test.
#   bash scripts/test.sh [--clang] [--engine-only]
# The options are build.sh's: another compiler, or the engine alone, each in
# a build folder of its own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
options=("$@")
source "$root/scripts/build-options.sh"
if [ "$#" -gt 0 ]; then
    echo "test.sh: unknown option $1 (it takes --clang and --engine-only)" >&2
    exit 2
fi

bash "$root/scripts/setup.sh" "${setup_options[@]}"
bash "$root/scripts/build.sh" "${options[@]}"

jobs="$(nproc 2>/dev/null || echo 2)"
cd "$build"
ctest --output-on-failure --timeout 900 -j "$jobs"
