# What every end-to-end script needs, sourced after `set -euo pipefail`:
#
#   e2e_start TOOL...   checks that Xvfb, xdotool and the TOOLs are there,
#                       makes the work folder $work, and starts a private X
#                       server on a free display, exported as DISPLAY, with
#                       Qt told to use it. At exit every process in $pids
#                       is ended, and $work removed; when the script fails,
#                       its *.log files are printed first.
#   wait_for N CMD...   waits up to N tenths of a second for CMD to succeed.
#
# A script adds each process it starts to $pids: `pids+=($!)`.

pids=()
work=""

e2e_cleanup() {
    local status=$?
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ] && [ -n "$work" ]; then
        for log in "$work"/*.log; do
            [ -e "$log" ] || continue
            echo "--- $(basename "$log")"
            cat "$log"
        done
    fi
    [ -z "$work" ] || rm -rf "$work"
}

wait_for() {
    local tries=$1
    shift
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

e2e_start() {
    local tool
    for tool in Xvfb xdotool "$@"; do
        command -v "$tool" >/dev/null || { echo "missing: $tool (see tools/deps.sh)"; exit 1; }
    done
    work=$(mktemp -d)
    trap e2e_cleanup EXIT
    # A free display number, chosen by the server itself.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    wait_for 100 test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -n1 "$work/display")"
    export QT_QPA_PLATFORM=xcb
    echo "display $DISPLAY"
}
