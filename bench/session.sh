#!/usr/bin/env bash
# The scan session: its cost over the engine alone on big.bin, the event
# loop's lateness during a long scan, Stop to a usable window and closing
# the window during a scan, on a 4 GiB sparse file of zeros.
#
#   bench/session.sh [DATA_FOLDER]
#
# Expects DATA_FOLDER/big.bin (bench/run.sh makes it) and the bench build;
# makes DATA_FOLDER/sparse4g.bin, which takes no room on the disk.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-build/bench-data}
[ -f "$data/big.bin" ] || { echo "missing $data/big.bin: run bench/run.sh first"; exit 1; }
sparse="$data/sparse4g.bin"
[ -f "$sparse" ] || truncate -s 4G "$sparse"
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target bench_session >/dev/null
echo "The scan session: build/bench/bench/bench_session $data/big.bin $sparse 5"
build/bench/bench/bench_session "$data/big.bin" "$sparse" 5 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
