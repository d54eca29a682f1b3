#!/usr/bin/env bash
# Uses the face of the standalone program on a virtual X display as a user
# would: drags the DRIVE knob, types a ceiling, clicks the DRIVE value (which
# commits the ceiling and opens the drive for typing), cancels that with
# Escape and closes the window. The state the program saves on closing must
# hold the dragged drive and the typed ceiling.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=program_window.sh
source "$here/program_window.sh"
on_virtual_display 1280x800 "$@"

start_program "$program"

# The face (1040 x 640 at scale 1) sits at the bottom of the window between
# equal side and bottom borders.
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
x0=$(( (width - 1040) / 2 ))
y0=$(( height - 640 - x0 ))
at() { echo "$(( x0 + $1 )) $(( y0 + $2 ))"; }

input() { x_input "$window" "$@"; }
# The pauses are a user's: a value opened for typing shows nothing on the X
# display that a test could wait for.
input drag $(at 255 560) 0 -100 10 sleep 0.3   # the DRIVE knob, above its value text
input click $(at 342 624) sleep 0.3 type -3     # the CEILING value
input click $(at 255 582) sleep 0.3            # the DRIVE value: the ceiling commits
input type 7 key Escape sleep 0.3              # typing into DRIVE, then cancelled
state="$(close_and_read_state $(( width - 21 )) 16)" || exit 1   # the window's close button
drive="$(awk '$1 == "drive" {print $2}' <<< "$state")"
ceiling="$(awk '$1 == "ceiling" {print $2}' <<< "$state")"
echo "drive $drive, ceiling $ceiling"

"$python" - "$drive" "$ceiling" <<'PY'
import sys
drive, ceiling = float(sys.argv[1]), float(sys.argv[2])
ok = True
if not 5.0 <= drive <= 20.0:
    print("the dragged DRIVE knob did not move its parameter"); ok = False
if abs(drive - 7.0) < 1e-4:
    print("Escape did not cancel the typed DRIVE value"); ok = False
if abs(ceiling + 3.0) > 1e-4:
    print("the typed ceiling was not committed by the click on another value"); ok = False
sys.exit(0 if ok else 1)
PY
