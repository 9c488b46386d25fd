#!/usr/bin/env bash
# End-to-end start with files: runs "quelvar FILE OTHER" on a private X
# server and waits for the window's caption to name FILE, the first one,
# given by a path relative to the working folder.
#
# Usage: open_e2e.sh PROGRAM
set -euo pipefail

program=$1
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see tools/deps.sh)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    local status=$?
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ]; then
        for log in "$work"/*.log; do
            echo "--- $(basename "$log")"
            cat "$log"
        done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tries=$1
    shift
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 100 test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
echo "display $DISPLAY"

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
