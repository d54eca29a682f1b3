#!/usr/bin/env bash
# The keys reach the face as a new user starts, with no click on the graph
# first: straight after the window opens, a preset chosen with the pointer
# and Ctrl+Z; a preset chosen while the program is too busy to answer, with
# Ctrl+Z pressed before it has seen the choice; a target kind and an OPTIONS
# item, each with Ctrl+Z; with the keys left on the frame's own Options
# button, a click on DENSE and Ctrl+Z; then a ceiling typed into its value.
# The state the program saves on closing must show every undo and the value;
# a preset's undo that went missing shows in the values it left.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=program_window.sh
source "$here/program_window.sh"
on_virtual_display 1280x800 "$@"

start_program "$program"

# shellcheck source=x_menus.sh
source "$here/x_menus.sh"
input() { x_input "$window" "$@"; }

# The face (1040 x 640 at scale 1) sits at the bottom of the window between
# equal side and bottom borders.
read -r _ _ width height < <(geometry "$window")
x0=$(( (width - 1040) / 2 ))
y0=$(( height - 640 - x0 ))
at() { echo "$(( x0 + $1 )) $(( y0 + $2 ))"; }

# Clicks the key at the design point given and prints the menu it opens.
open_menu() {
    # shellcheck disable=SC2046
    click_for_menu "$window" $(at "$1" "$2") || { echo "the menu of the key at $1, $2 did not open" >&2; return 1; }
}

# Opens the menu of the key at design point $1, $2, chooses item $3 of $4 and
# waits for the keys to come back to the window; $5 names the menu. Under
# load a menu of the framework can close itself without the choice when it
# finds the program out of the front for a moment, as the focus moves to it:
# then the keys stay away, the window gets them back as a click on its frame
# would give them, and the choice is made again. A choice made twice leaves
# a step that Ctrl+Z does not undo, which the saved state shows.
choose_from() {
    local attempt menu
    for attempt in 1 2 3; do
        menu="$(open_menu "$1" "$2")" || exit 1
        choose "$menu" "$3" "$4" || exit 1
        input wait-focus 20 2>/dev/null && return 0
        input focus
    done
    echo "the keys did not come back to the window after the $5 menu"
    exit 1
}

# Whether the lamp of the style key whose middle is at design x $1 is lit:
# every style's lamp is a bright blue when lit (blue 255) and a dark grey or
# blue when not (blue 69).
lamp_lit() {
    local blue
    # shellcheck disable=SC2046
    read -r _ _ blue < <(input pixel $(at "$1" 577))
    [ "$blue" -gt 160 ]
}

# Clicks the style key whose middle is at design x $1 until its lamp lights:
# a loaded machine can lose the click, and choosing a lit style again changes
# nothing. The pointer leaves at once, so that no tooltip covers the lamp.
choose_style() {
    local x="$1" deadline=$(( SECONDS + wait_seconds ))
    while [ "$SECONDS" -lt "$deadline" ]; do
        # shellcheck disable=SC2046
        input click $(at "$x" 585) move $(at 250 18)
        local again=$(( SECONDS + 15 ))
        while [ "$SECONDS" -lt "$again" ]; do
            lamp_lit "$x" && return 0
            sleep 0.2
        done
    done
    return 1
}

dense_x=164 # the DENSE key's middle

# 1. The window has just opened; nothing was clicked yet.
choose_from 520 18 4 15 preset                  # the preset field: Boom bap master -9, link 80, target -9
input key Control_L+z                           # back to Club master -8: link 75, target -8

# 2. A busy program: the choice and Ctrl+Z reach it together, as on a loaded
# machine where it answers seconds late. The pointer rests on the item until
# the menu has lit it, then the program stops while the click and the keys
# are given, and goes on. A pop-up menu of the framework can drop a click
# under load (the item stays lit, the menu open): then it is given again,
# only while the program is stopped with the menu still open. When it closed
# itself without the choice (see choose_from), the step is made again. A
# Ctrl+Z that came without a choice found nothing to undo: the first
# preset's step was undone already.
menu_closed() { ! xwininfo -id "$menu" 2>/dev/null | grep -q IsViewable; }
busy_choice() {
    menu="$(open_menu 520 18)" || exit 1
    read -r _ _ mw mh < <(geometry "$menu")
    local item="$(( mw / 2 )) $(( mh * 29 / 30 ))" # Spoken word -16, the last of 15: link 100, attack 0.5, CLEAR
    # shellcheck disable=SC2086
    x_input "$menu" move $item sleep 0.5
    local deadline=$(( SECONDS + wait_seconds ))
    until menu_closed; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "the preset menu did not take the choice made while the program was busy"; exit 1; }
        kill -STOP "$pid"
        if ! menu_closed; then
            # shellcheck disable=SC2086
            x_input "$menu" tap $item key Control_L+z || true
        fi
        kill -CONT "$pid"
        local again=$(( SECONDS + 15 ))
        until menu_closed || [ "$SECONDS" -ge "$again" ]; do
            sleep 0.2
        done
    done
    input wait-focus 20 2>/dev/null
}
for attempt in 1 2 3; do
    busy_choice && break
    [ "$attempt" -lt 3 ] || { echo "the keys did not come back to the window after the preset menu chosen while the program was busy"; exit 1; }
    input focus
done

# 3.
choose_from 980 423 3 4 target                  # the target kind field: PLR, kind 3 and, from -8, value 9
input key Control_L+z                           # the value back to -8

choose_from 963 18 1 6 OPTIONS                  # "Reset the loudness meter", a quarter of the way down
input key Control_L+z                           # the kind back to Integrated

# 4. The frame's Options button takes the keys when it opens its menu, and
# keeps them after Escape has closed it; then a click on a key of the face.
frame_menu="$(click_for_menu "$window" 38 15)" || { echo "the frame's Options menu did not open"; exit 1; }
frame_menu_closed() { ! xwininfo -id "$frame_menu" 2>/dev/null | grep -q IsViewable; }
escaped() {
    input key Escape
    local again=$(( SECONDS + 5 ))
    while [ "$SECONDS" -lt "$again" ]; do
        frame_menu_closed && return 0
        sleep 0.2
    done
    return 1
}
wait_until escaped || { echo "Escape did not close the frame's Options menu"; exit 1; }
choose_style "$dense_x" || { echo "a click on DENSE did not light it"; exit 1; }
input key Control_L+z                           # back to the style before
dense_dark() { ! lamp_lit "$dense_x"; }
wait_until dense_dark || true                   # the saved state tells what went wrong

# 5. A value typed after all this.
# shellcheck disable=SC2046
input click $(at 342 624) sleep 0.3 type -3 key Return sleep 0.3   # the CEILING value
state="$(close_and_read_state $(( width - 21 )) 16)" || exit 1   # the window's close button
value() { awk -v name="$1" '$1 == name {print $2}' <<< "$state"; }
echo "link $(value link), attack $(value attack), style $(value style), target_kind $(value target_kind), target_value $(value target_value), ceiling $(value ceiling)"

"$python" - "$state" <<'PY'
import sys
state = dict(line.split() for line in sys.argv[1].splitlines())
busy = "Ctrl+Z given with the preset choice to a busy program did not undo the preset"
first = "Ctrl+Z after the first preset menu did not undo the preset: the face had no keys when the window opened"
# parameter: the value every step leaves, and the values that tell which step failed
expected = {
    "link": (75.0, {80.0: first, 100.0: busy}),
    "attack": (0.3, {0.5: busy}),
    "target_value": (-8.0, {-9.0: first, -16.0: busy, 9.0: "Ctrl+Z after the target menu did not undo the target value"}),
    "target_kind": (1.0, {3.0: "Ctrl+Z after the OPTIONS menu did not undo the target kind"}),
    "style": (1.0, {0.0: busy, 2.0: "Ctrl+Z after a click on DENSE did not undo it: the click did not give the face the keys"}),
    "ceiling": (-3.0, {-1.0: "the ceiling typed after the menus did not arrive"}),
}
told = []
for name, (want, telling) in expected.items():
    got = float(state[name])
    if abs(got - want) > 1e-4:
        why = next((text for value, text in telling.items() if abs(got - value) < 1e-4),
                   "%s is %g, not the %g every step should leave" % (name, got, want))
        if why not in told:
            told.append(why)
for why in told:
    print(why)
sys.exit(1 if told else 0)
PY
