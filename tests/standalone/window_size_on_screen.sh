#!/usr/bin/env bash
# Chooses OPTIONS > Window size > 150 % in the standalone program on a
# 1920 x 1200 virtual display, as a user would with the pointer. The window,
# which opens in the middle of the screen, must grow to its new size and stay
# inside the display, moved rather than shrunk.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=program_window.sh
source "$here/program_window.sh"
on_virtual_display 1920x1200 "$@"

start_program "$program"

# shellcheck source=x_menus.sh
source "$here/x_menus.sh"

read -r wx wy width height < <(geometry "$window")
echo "window before: ${width}x${height} at $wx,$wy"

sizes="$(window_sizes_menu "$window")" || exit 1
choose "$sizes" 3 5 || exit 1                                      # the fourth of five: 150 %

# Grown and inside the display; what is wrong is told below.
settled() {
    read -r wx wy width height < <(geometry "$window")
    [ "$width" -ge 1560 ] && [ "$height" -ge 960 ] && [ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] \
        && [ $(( wx + width )) -le 1920 ] && [ $(( wy + height )) -le 1200 ]
}
wait_until settled || true
read -r wx wy width height < <(geometry "$window")
echo "window after: ${width}x${height} at $wx,$wy"
if [ "$width" -lt 1560 ] || [ "$height" -lt 960 ]; then
    echo "the window did not grow to 150 %"
    exit 1
fi
if [ "$wx" -lt 0 ] || [ "$wy" -lt 0 ] || [ $(( wx + width )) -gt 1920 ] || [ $(( wy + height )) -gt 1200 ]; then
    echo "the window reaches past the 1920 x 1200 display"
    exit 1
fi
