#!/usr/bin/env bash
# Starts the standalone program on a virtual X display and waits until its
# main window is mapped. The program's error output stays in the test's log,
# so that a sanitizer build's reports from it can be read there.
set -euo pipefail

if [ "${1:-}" != "--inner" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --inner "$@"
fi

program="$2"
title="Pelorbank Limiter"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

HOME="$home" "$program" >/dev/null &
pid=$!

for _ in $(seq 1 120); do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program exited before showing its window"
        exit 1
    fi
    if xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | grep -qv ' 1x1+'; then
        echo "window shown:"
        xwininfo -root -tree | grep -F "\"$title\"" | head -3
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        exit 0
    fi
    sleep 0.5
done

echo "no window titled \"$title\" appeared"
kill "$pid" 2>/dev/null || true
exit 1
