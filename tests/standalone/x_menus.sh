# Sourced by the standalone tests that use the program's pop-up menus, after
# program_window.sh (whose wait_seconds bounds the waits).

# x y width height of a window on the screen.
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }

# The windows at the top level, one id a line.
children() { xwininfo -root -children | grep -E '^ +0x' | awk '{print $1}' | sort; }

# A menu is a new window at the top level, shown and larger than a speck;
# this waits up to $2 seconds (wait_seconds when not given) for one that was
# not among the windows given in $1 (a window that comes and goes meanwhile,
# such as a tooltip, is passed over).
new_window() {
    local before="$1" deadline=$(( SECONDS + ${2:-$wait_seconds} ))
    while [ "$SECONDS" -lt "$deadline" ]; do
        local found
        for found in $(comm -13 <(echo "$before") <(children)); do
            local info
            info="$(xwininfo -id "$found" 2>/dev/null)" || continue
            if grep -q "IsViewable" <<< "$info" && [ "$(awk '/Width:/ {print $2}' <<< "$info")" -gt 20 ]; then
                echo "$found"
                return 0
            fi
        done
        sleep 0.2
    done
    return 1
}

# Clicks at X Y ($2, $3) in window $1 and prints the menu the click opens.
# A loaded machine can lose the click: when no menu has come after a while,
# it clicks again (a click beside a menu that came late closes it, and the
# next one opens it again), until wait_seconds have passed.
click_for_menu() {
    local window="$1" x="$2" y="$3" deadline=$(( SECONDS + wait_seconds )) shown
    while [ "$SECONDS" -lt "$deadline" ]; do
        shown="$(children)"
        x_input "$window" click "$x" "$y"
        new_window "$shown" 15 && return 0
    done
    return 1
}

# Clicks item INDEX (from 0) of a menu of COUNT evenly spaced items, with the
# pointer resting on it first as a user's would.
choose_item() {
    local menu="$1" index="$2" count="$3" w h
    read -r _ _ w h < <(geometry "$menu")
    local at="$(( w / 2 )) $(( h * (2 * index + 1) / (2 * count) ))"
    # shellcheck disable=SC2086
    x_input "$menu" move $at sleep 0.2 click $at
}

# Chooses an item and waits for its menu to close. A loaded machine can lose
# the menu's click, so the item is chosen again while the menu stays open a
# few seconds, until wait_seconds have passed.
choose() {
    local menu="$1" index="$2" count="$3" deadline=$(( SECONDS + wait_seconds ))
    while [ "$SECONDS" -lt "$deadline" ]; do
        choose_item "$menu" "$index" "$count" 2>/dev/null || true
        local again=$(( SECONDS + 5 ))
        while [ "$SECONDS" -lt "$again" ]; do
            xwininfo -id "$menu" 2>/dev/null | grep -q "IsViewable" || return 0
            sleep 0.2
        done
    done
    echo "the menu did not take the choice" >&2
    return 1
}

# Opens OPTIONS > Window size in the program's window $1 with the pointer and
# prints the sizes' menu. The face (1040 x 640 at scale 1) sits at the bottom
# of the window between equal side and bottom borders; the OPTIONS key's
# middle is at (963, 18).
window_sizes_menu() {
    local window="$1" width height menu
    read -r _ _ width height < <(geometry "$window")
    local x0=$(( (width - 1040) / 2 ))
    local y0=$(( height - 640 - x0 ))
    menu="$(click_for_menu "$window" $(( x0 + 963 )) $(( y0 + 18 )))" || { echo "the menu did not open" >&2; return 1; }
    # "Window size", the first item
    click_for_menu "$menu" 30 14 || { echo "the window sizes did not open" >&2; return 1; }
}
