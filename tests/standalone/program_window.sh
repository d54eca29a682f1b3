# Sourced by the standalone tests.

# How long a test waits for what it expects of the program: the waits end as
# soon as it comes, and a slow build (a sanitizer's) on two busy cores can
# take many seconds.
wait_seconds=90

# The program's window title.
title="Pelorbank Limiter"

# The interpreter behind "python3", found once: a version manager's stand-in
# for it can take seconds to start on a loaded machine, and a test starts the
# X input helper dozens of times.
python="$(python3 -c 'import sys; print(sys.executable)')"

# Drives a window as a user would (x_input.py): x_input WINDOW COMMAND...
x_input() { "$python" "$here/x_input.py" "$@"; }

# Prints the id of the program's own window, titled $1, once it is shown at
# the face's size or larger (the smallest face is 780 x 480). The framework
# shows a first window of 128 x 128 under the same title and replaces it
# with the real one a moment later, seconds later on a slow build: that one
# is passed over. $2, when given, is the program's process id: its end stops
# the wait. Fails with a message when no such window appears in time.
program_window() {
    local title="$1" pid="${2:-}" deadline=$(( SECONDS + wait_seconds )) window="" previous=""
    while [ "$SECONDS" -lt "$deadline" ]; do
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
            echo "the program exited before showing its window" >&2
            return 1
        fi
        window="$(face_sized_window "$title")"
        # Shown, and at the same size as one poll before: the first layout is done.
        if [ -n "$window" ] && [ "$window" = "$previous" ]; then
            echo "${window%% *}"
            return 0
        fi
        previous="$window"
        sleep 0.25
    done
    echo "no window titled \"$title\" appeared at the face's size" >&2
    return 1
}

# The first viewable window titled $1 at least 780 x 480, as "ID WIDTHxHEIGHT".
face_sized_window() {
    local id size
    while read -r id size; do
        if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
            echo "$id $size"
            return
        fi
    done < <(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" | awk '{
        for (i = 2; i <= NF; ++i)
            if (match ($i, /^[0-9]+x[0-9]+[+-]/)) {
                split (substr ($i, 1, RLENGTH - 1), s, "x")
                if (s[1] + 0 >= 780 && s[2] + 0 >= 480) print $1, s[1] "x" s[2]
                break
            }
    }')
}

# Waits until the command "$@" succeeds, for up to wait_seconds; fails when
# it never does.
wait_until() {
    local deadline=$(( SECONDS + wait_seconds ))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# Starts the program $1 with a home folder of its own and waits for its
# window titled $title: sets home, pid and window. The script's exit ends the
# program and removes the folder. With "--keep-errors" as $2 the program's
# error output stays in the test's log (a sanitizer build's reports). Ends
# the script with a message when no window comes.
start_program() {
    home="$(mktemp -d)"
    if [ "${2:-}" = "--keep-errors" ]; then
        HOME="$home" "$1" >/dev/null &
    else
        HOME="$home" "$1" >/dev/null 2>&1 &
    fi
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
    if ! window="$(program_window "$title" "$pid" 2>&1)"; then
        echo "$window"
        exit 1
    fi
}

# Runs the calling script again on a virtual display of $1 (WIDTHxHEIGHT) of
# its own unless it runs on one already, then sets program from the script's
# own arguments, which follow the size.
on_virtual_display() {
    local size="$1"
    shift
    if [ "${1:-}" != "--inner" ]; then
        exec bash "$here/../support/own_display.sh" "${size}x24" bash "$0" --inner "$@"
    fi
    program="$2"
}

# Closes the program with the pointer on its window's close button, at X Y
# ($1, $2) in the window, and prints the state it saved on closing as
# "id value" lines. A loaded machine can lose the click: while the program
# stays, it clicks again now and then. Fails with a message when the program
# does not close in time or saved nothing.
close_and_read_state() {
    local x="$1" y="$2" deadline=$(( SECONDS + wait_seconds )) settings
    closed() { ! kill -0 "$pid" 2>/dev/null; }
    while ! closed && [ "$SECONDS" -lt "$deadline" ]; do
        x_input "$window" click "$x" "$y" 2>/dev/null || true
        local again=$(( SECONDS + 15 ))
        while ! closed && [ "$SECONDS" -lt "$again" ]; do
            sleep 0.2
        done
    done
    if ! closed; then
        echo "the program did not close" >&2
        return 1
    fi
    settings="$(find "$home" -name "$title.settings" | head -1)"
    if [ -z "$settings" ]; then
        echo "no saved state" >&2
        return 1
    fi
    "$python" "$here/read_state.py" "$settings"
}
