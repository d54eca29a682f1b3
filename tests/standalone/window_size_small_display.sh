#!/usr/bin/env bash
# On a 1366 x 768 virtual display the program's window offers only the sizes
# that fit the display with the window's frame: 125, 150 and 160 % are shown
# disabled, so choosing them leaves the window as it is, while 75 % still
# works. Chooses them with the pointer in OPTIONS > Window size, as a user would.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=program_window.sh
source "$here/program_window.sh"
on_virtual_display 1366x768 "$@"

start_program "$program"

# shellcheck source=x_menus.sh
source "$here/x_menus.sh"

read -r _ _ width height < <(geometry "$window")
before="${width}x${height}"
echo "window before: $before"

sizes="$(window_sizes_menu "$window")" || exit 1

# A disabled item ignores the click and its menu stays open; an enabled one
# closes it. The program takes the clicks in order: once 75 %, chosen last,
# has changed the size, the clicks before it have been handled.
for item in 4 3 2; do                          # 160, 150 and 125 %
    choose_item "$sizes" "$item" 5 2>/dev/null || break
done
choose "$sizes" 0 5 || exit 1                  # 75 %
resized() {
    read -r _ _ width height < <(geometry "$window")
    [ "${width}x${height}" != "$before" ]
}
wait_until resized || true
echo "window after 160, 150, 125 and 75 %: ${width}x${height}"
if [ "$width" -gt "${before%x*}" ]; then
    echo "a size that does not fit the 1366 x 768 display was offered and taken"
    exit 1
fi
if [ "$width" -ge 1040 ]; then
    echo "75 % did not shrink the window"
    exit 1
fi
