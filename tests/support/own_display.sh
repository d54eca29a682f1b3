#!/bin/bash
# Runs a command on a virtual X server of its own and exits with the
# command's status.
#   own_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
# Only the server decides that a display number is free: on one in use, lock
# file or not, it fails at once and another number is tried. So commands
# started at once never share or steal a display, as they can when a wrapper
# picks a number from /tmp/.X*-lock and, having lost that race often enough,
# runs its command on another command's display. A cookie only this command
# holds keeps other clients off it.
# Each test program starts here: on a loaded machine every process started
# costs tens of milliseconds, so it starts few.
set -u

if [ "$#" -lt 2 ]; then
    echo "usage: own_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]" >&2
    exit 2
fi
screen="$1"
shift

dir="$(mktemp -d -t own-display.XXXXXX)" || exit 1
server=
finish() {
    # Not waited for: the server's shutdown is none of the command's time.
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$dir"
}
trap finish EXIT
# A signal still ends the command's server; the usual shell statuses.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# One cookie (MIT-MAGIC-COOKIE-1) for any display number: the server reads it
# at start, and the command finds it under whichever number it got.
cookie="$(printf '%08x' "$SRANDOM" "$SRANDOM" "$SRANDOM" "$SRANDOM")"
if ! echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" |
        xauth -f "$dir/auth" nmerge - 2>/dev/null || [ ! -s "$dir/auth" ]; then
    echo "own_display.sh: could not write the display's cookie" >&2
    exit 1
fi

# Numbers come at random from a range of their own, above ":0" (where a
# program without DISPLAY looks, and a desktop lives) and the low numbers
# xvfb-run tries first, so two picks rarely meet. The server writes its number
# on the pipe once it accepts connections; one that fails closes the pipe
# without a word.
first_number=1000
numbers=4000
attempts=10
for (( attempt = 0; attempt < attempts; ++attempt )); do
    number=$(( first_number + SRANDOM % numbers ))
    exec {ready}< <(exec Xvfb ":$number" -displayfd 3 -screen 0 "$screen" -nolisten tcp \
        -auth "$dir/auth" 3>&1 >"$dir/server.log" 2>&1)
    server=$!
    read -r shown <&"$ready"
    exec {ready}<&-
    [ "${shown:-}" = "$number" ] && break
    server=
done
if [ -z "$server" ]; then
    echo "own_display.sh: no virtual X server started in $attempts attempts; the last one said:" >&2
    cat "$dir/server.log" >&2
    exit 1
fi

DISPLAY=":$number" XAUTHORITY="$dir/auth" "$@"
