#!/usr/bin/env bash
# Starts the standalone program on a virtual X display and waits until its
# main window is shown at the face's size. The program's error output stays
# in the test's log, so that a sanitizer build's reports from it can be read
# there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=program_window.sh
source "$here/program_window.sh"
on_virtual_display 1280x800 "$@"

start_program "$program" --keep-errors
echo "window shown:"
xwininfo -id "$window" | grep -E "Window id|Width|Height"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
