#!/bin/bash
# Runs a command on a virtual X server of its own and exits with the
# command's status.
#   own_display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGS...]
# The server picks its display number itself (-displayfd) and holds it from
# the moment it chose it, so commands started at once never share or steal a
# display, as they can when a wrapper picks a number from /tmp/.X*-lock
# first. A cookie only this command holds keeps other clients off it (and a
# program without DISPLAY off a server that took ":0").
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
# at start, before it has picked its number, and the command finds it under
# the number it gets.
cookie="$(printf '%08x' "$SRANDOM" "$SRANDOM" "$SRANDOM" "$SRANDOM")"
if ! echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" |
        xauth -f "$dir/auth" nmerge - 2>/dev/null || [ ! -s "$dir/auth" ]; then
    echo "own_display.sh: could not write the display's cookie" >&2
    exit 1
fi

# The server writes its number on the pipe once it accepts connections; a
# server that fails closes the pipe without a word.
exec {ready}< <(exec Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$dir/auth" \
    3>&1 >"$dir/server.log" 2>&1)
server=$!
if ! read -r number <&"$ready" || [ -z "$number" ]; then
    echo "own_display.sh: the virtual X server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
exec {ready}<&-

DISPLAY=":$number" XAUTHORITY="$dir/auth" "$@"
