#!/usr/bin/env bash
# Sets up, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

jobs="$(nproc 2>/dev/null || echo 2)"
cd "$root/build"
ctest --output-on-failure --timeout 900 -j "$jobs"
