#!/usr/bin/env bash
# After each of the face's own menus closes, the keys reach the window at
# once: with the keys on the face (a click on its graph), chooses a preset,
# a target kind and an OPTIONS item with the pointer and presses Ctrl+Z right
# after each, with no click between; then types a ceiling into its value. The state the program saves on closing must show
# every undo and the typed value.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=program_window.sh
source "$here/program_window.sh"
on_virtual_display 1280x800 "$@"

start_program "$program"
sleep 1.5

# shellcheck source=x_menus.sh
source "$here/x_menus.sh"
input() { python3 "$here/x_input.py" "$window" "$@"; }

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

# The keyboard focus comes back to the program's window.
keys_back() {
    input wait-focus 30 || { echo "the keys did not come back to the window after the $1 menu"; exit 1; }
}

# The graph: the face takes the keys. The pause keeps the next click from
# counting as a second click of this one.
input click $(at 500 300) sleep 1.0

menu="$(open_menu 520 18)"                      # the preset field
choose "$menu" 4 15 || exit 1                   # Boom bap master -9: link 80
keys_back preset
input key Control_L+z                           # back to Club master -8: link 75

menu="$(open_menu 980 423)"                     # the target kind field
choose "$menu" 3 4 || exit 1                    # PLR: kind 3 and, from -8, value 9
keys_back target
input key Control_L+z                           # the value back to -8

menu="$(open_menu 963 18)"                      # OPTIONS
choose "$menu" 1 6 || exit 1                    # "Reset the loudness meter", a quarter of the way down
keys_back OPTIONS
input key Control_L+z                           # the kind back to Integrated

input click $(at 342 624) sleep 0.3 type -3 key Return sleep 0.3   # the CEILING value
state="$(close_and_read_state $(( width - 21 )) 16)" || exit 1   # the window's close button
value() { awk -v name="$1" '$1 == name {print $2}' <<< "$state"; }
echo "link $(value link), target_kind $(value target_kind), target_value $(value target_value), ceiling $(value ceiling)"

python3 - "$(value link)" "$(value target_kind)" "$(value target_value)" "$(value ceiling)" <<'PY'
import sys
link, kind, target, ceiling = (float(v) for v in sys.argv[1:])
ok = True
if abs(link - 75.0) > 1e-4:
    print("Ctrl+Z after the preset menu did not undo the preset"); ok = False
if abs(target + 8.0) > 1e-4:
    print("Ctrl+Z after the target menu did not undo the target value"); ok = False
if abs(kind - 1.0) > 1e-4:
    print("Ctrl+Z after the OPTIONS menu did not undo the target kind"); ok = False
if abs(ceiling + 3.0) > 1e-4:
    print("the ceiling typed after the menus did not arrive"); ok = False
sys.exit(0 if ok else 1)
PY
