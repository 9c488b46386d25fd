#!/usr/bin/env bash
# End-to-end Stop: starts "quelvar FILE" on a private X server with a file
# that takes long to scan (a text, then 64 GiB of zeros that take no room on
# the disk), presses Esc during the scan and waits for the caption to mark
# the lists incomplete; then Refresh scans again, and File > Exit during
# that scan ends the program, with no leak in the sanitizer build.
#
# Usage: cancel_e2e.sh PROGRAM
set -euo pipefail

program=$1
source "$(dirname "$0")/e2e/lib.sh"
e2e_start

file="$work/huge.bin"
printf '\0Cracked by Somebody\0' >"$file"
truncate -s 64G "$file"

# In the sanitizer build, a leak found at exit fails the program.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp" \
    "$program" "$file" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=""
find_window() { window=$(xdotool search --onlyvisible --name '^Quelvar' 2>/dev/null | head -n1); [ -n "$window" ]; }
wait_for 150 find_window || { echo "the program's window did not appear"; exit 1; }
caption() { xdotool getwindowname "$window"; }
caption_is() { [ "$(caption)" = "$1" ]; }
wait_for 100 caption_is "Quelvar - huge.bin" || { echo "caption: '$(caption)'"; exit 1; }

# Without a window manager the window takes the keyboard once clicked.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT - 20)) click 1
sleep 0.5
caption_is "Quelvar - huge.bin" || { echo "the scan ended early: '$(caption)'"; exit 1; }
xdotool key Escape
wait_for 50 caption_is "Quelvar - huge.bin (incomplete)" || { echo "after Esc: '$(caption)'"; exit 1; }
echo "stopped: $(caption)"

# Usable: Refresh scans again...
xdotool key ctrl+r
wait_for 50 caption_is "Quelvar - huge.bin" || { echo "after Ctrl+R: '$(caption)'"; exit 1; }
sleep 0.5
caption_is "Quelvar - huge.bin" || { echo "the scan ended early: '$(caption)'"; exit 1; }
# ...and File > Exit during that scan ends the program.
xdotool key alt+f
sleep 0.3
xdotool key x
program_gone() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 100 program_gone || { echo "the program did not end"; exit 1; }
wait "$program_pid" || { echo "the program ended with status $?"; exit 1; }
echo "ended during a scan"
