# Sourced by the standalone tests. Prints the id of the program's window once
# it is mapped larger than the 1 x 1 placeholder X shows first, waiting up to
# a minute; fails with a message when none appears.
program_window() {
    local title="$1" window=""
    for _ in $(seq 1 120); do
        window="$(xwininfo -root -tree 2>/dev/null | grep -F "\"$title\"" | grep -v ' 1x1+' | awk '{print $1}' | head -1 || true)"
        if [ -n "$window" ]; then
            echo "$window"
            return 0
        fi
        sleep 0.5
    done
    echo "no window titled \"$title\" appeared" >&2
    return 1
}
