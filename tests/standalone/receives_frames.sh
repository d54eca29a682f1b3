#!/usr/bin/env bash
# Starts the standalone program on a virtual X display with its frame probe
# on: the window counts its frames by driver and drops its vertical-blank
# attachment after the first second and 20 of its frames. Passes when frames
# came from the vertical blank and, once it was gone, from the frame watchdog.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=program_window.sh
source "$here/program_window.sh"
on_virtual_display 1280x800 "$@"

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
report="$home/frames.txt"

HOME="$home" PELORBANK_FRAME_PROBE="$report" "$program" >/dev/null 2>&1 &
pid=$!

count() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" "$report" 2>/dev/null || true; }

deadline=$(( SECONDS + wait_seconds ))
while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program exited early"
        exit 1
    fi
    vblank="$(count vblank)"
    watchdog="$(count watchdog)"
    detached="$(count detached)"
    if [ "${detached:-0}" = 1 ] && [ "${watchdog:-0}" -ge 3 ]; then
        echo "frames: $(cat "$report")"
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        if [ "${vblank:-0}" -lt 20 ]; then
            echo "too few frames from the vertical blank"
            exit 1
        fi
        exit 0
    fi
    sleep 0.5
done

echo "no watchdog frames after the attachment went: $(cat "$report" 2>/dev/null || echo 'no report')"
kill "$pid" 2>/dev/null || true
exit 1
