#!/usr/bin/env bash
# End-to-end drop: starts the program on a private X server, drags a file
# from a helper window onto it through the real X drag-and-drop protocol and
# waits for the window's caption to name the file.
#
# Usage: drop_e2e.sh PROGRAM DRAGSOURCE
set -euo pipefail

program=$1
source=$2
source "$(dirname "$0")/e2e/lib.sh"
e2e_start

file="$work/GAME 1.TAP"
printf '\0Cracked by Somebody\0' >"$file"

"$program" >"$work/program.log" 2>&1 &
pids+=($!)
find_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(find_window "$1")" ]; }
wait_for 150 has_window '^Quelvar$' || { echo "the program's window did not appear"; exit 1; }
window=$(find_window '^Quelvar$')
eval "$(xdotool getwindowgeometry --shell "$window")"
target_x=$((X + WIDTH / 2))
target_y=$((Y + HEIGHT / 2))
echo "window $window at $X,$Y size ${WIDTH}x$HEIGHT"

"$source" "$file" 700 400 >"$work/dragsource.log" 2>&1 &
pids+=($!)
wait_for 150 has_window '^Quelvar drag source$' || { echo "the drag source did not appear"; exit 1; }
helper=$(find_window '^Quelvar drag source$')
eval "$(xdotool getwindowgeometry --shell "$helper")"
start_x=$((X + WIDTH / 2))
start_y=$((Y + HEIGHT / 2))

expected="Quelvar - GAME 1.TAP"
caption_is_expected() { [ "$(xdotool getwindowname "$window")" = "$expected" ]; }
for attempt in 1 2 3; do
    xdotool mousemove --sync "$start_x" "$start_y"
    xdotool mousedown 1
    sleep 0.2
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove \
            $((start_x + (target_x - start_x) * step / 10)) \
            $((start_y + (target_y - start_y) * step / 10))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    if wait_for 100 caption_is_expected; then
        echo "caption: $expected (attempt $attempt)"
        exit 0
    fi
    echo "attempt $attempt: caption is '$(xdotool getwindowname "$window")'"
done
exit 1
