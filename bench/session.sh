#!/usr/bin/env bash
# The scan session: its cost over the engine alone on big.bin, the event
# loop's lateness during a long scan (a 64 GiB sparse file of zeros), Stop to
# a usable window and closing the window during a scan (a 4 GiB one).
#
#   bench/session.sh [DATA_FOLDER]
#
# Expects DATA_FOLDER/big.bin (bench/run.sh makes it) and the bench build;
# makes DATA_FOLDER/sparse4g.bin and sparse64g.bin, which take no room on
# the disk.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
need_input big.bin
sparse="$data/sparse4g.bin"
long="$data/sparse64g.bin"
[ -f "$sparse" ] || truncate -s 4G "$sparse"
[ -f "$long" ] || truncate -s 64G "$long"
bench_build bench_session
echo "The scan session: build/bench/bench/bench_session $data/big.bin $sparse $long 5"
build/bench/bench/bench_session "$data/big.bin" "$sparse" "$long" 5 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
