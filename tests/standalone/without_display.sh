#!/usr/bin/env bash
# Without an X display the program says so in one line and exits with an
# error instead of crashing, and the start command says so before it sets up
# or builds anything.
set -euo pipefail

program="$1"
start_script="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# Runs a command with its error output kept; expects exit code 1 and one line
# holding the given words.
expect_refusal() {
    local what="$1" words="$2"
    shift 2
    local code=0
    timeout 60 "$@" >"$work/out" 2>"$work/err" || code=$?
    if [ "$code" -ne 1 ] || [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -qF "$words" "$work/err"; then
        echo "FAIL $what: exit code $code (want 1), error output:"
        cat "$work/err"
        failures=$((failures + 1))
    else
        echo "ok   $what: $(cat "$work/err")"
    fi
}

# The framework opens ":0.0" when DISPLAY is unset: only without a server
# there is the program sure to find no display.
if [ -e /tmp/.X11-unix/X0 ]; then
    echo "skip program without DISPLAY: an X server runs on :0"
else
    expect_refusal "program without DISPLAY" "DISPLAY is not set" env -u DISPLAY HOME="$work" "$program"
fi
expect_refusal "program with a display nobody serves" "cannot open the X display \":65000\"" \
    env DISPLAY=:65000 HOME="$work" "$program"

# The start command, copied beside set-up and build steps that only leave a mark.
mkdir -p "$work/tree/scripts"
cp "$start_script" "$work/tree/scripts/start.sh"
for step in setup build; do
    printf 'touch "%s/%s-ran"\n' "$work" "$step" >"$work/tree/scripts/$step.sh"
done
expect_refusal "start command without DISPLAY" "DISPLAY is not set" env -u DISPLAY bash "$work/tree/scripts/start.sh"
if compgen -G "$work/*-ran" >/dev/null; then
    echo "FAIL the start command set up or built before finding no display"
    failures=$((failures + 1))
fi

exit $((failures > 0))
