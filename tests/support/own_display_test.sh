#!/usr/bin/env bash
# Window tests started at once each get a display of their own, and the
# wrapper's exit status is its command's: many wrappers start together, each
# command checks that its display answers with its cookie and exits 3.
#   own_display_test.sh [WRAPPER...]   (default: own_display.sh 640x480x24)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
wrapper=("$@")
[ "${#wrapper[@]}" -gt 0 ] || wrapper=(bash "$here/own_display.sh" 640x480x24)
together=24
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for i in $(seq 1 "$together"); do
    "${wrapper[@]}" bash -c 'xdpyinfo >/dev/null && echo "$DISPLAY" >"$1" && exit 3' _ "$work/$i.display" \
        >"$work/$i.log" 2>&1 &
    pids+=("$!")
done
failures=0
for i in $(seq 1 "$together"); do
    wait "${pids[$((i - 1))]}"
    status=$?
    if [ "$status" -ne 3 ]; then
        echo "FAIL wrapper $i exited $status (want its command's 3):"
        cat "$work/$i.log"
        failures=$((failures + 1))
    fi
done
shared="$(cat "$work"/*.display 2>/dev/null | sort | uniq -d)"
if [ -n "$shared" ]; then
    echo "FAIL displays shared by two commands: $shared"
    failures=$((failures + 1))
fi
echo "$together wrappers at once: $(cat "$work"/*.display 2>/dev/null | sort -u | wc -l) displays, $failures failures"
[ "$failures" -eq 0 ]
