#!/usr/bin/env bash
# End-to-end start with files: runs "quelvar FILE OTHER" on a private X
# server and waits for the window's caption to name FILE, the first one,
# given by a path relative to the working folder.
#
# Usage: open_e2e.sh PROGRAM
set -euo pipefail

program=$1
source "$(dirname "$0")/e2e/lib.sh"
e2e_start

mkdir "$work/tapes"
printf '\0Cracked by Somebody\0' >"$work/tapes/GAME 1.TAP"
printf '\0Written by Nobody Else\0' >"$work/tapes/OTHER.TAP"

(cd "$work" && exec "$program" "tapes/GAME 1.TAP" tapes/OTHER.TAP) >"$work/program.log" 2>&1 &
pids+=($!)
caption() { xdotool search --onlyvisible --name '^Quelvar' getwindowname 2>/dev/null | head -n1; }
caption_names_first() { [ "$(caption)" = "Quelvar - GAME 1.TAP" ]; }
if ! wait_for 150 caption_names_first; then
    echo "caption: '$(caption)', expected 'Quelvar - GAME 1.TAP'"
    exit 1
fi
# The other file is never scanned: the caption stays.
sleep 1
caption_names_first || { echo "caption changed to '$(caption)'"; exit 1; }
echo "caption: $(caption)"
