#!/usr/bin/env bash
# Times a whole scan in the main window against the engine alone, and the
# result panes' painting, on the offscreen platform.
#
#   bench/pane.sh [DATA_FOLDER] [EXECUTABLE]
#
# Uses DATA_FOLDER/big.bin (default build/bench-data), the 400 MB join of the
# largest executables and libraries under /usr that bench/run.sh makes (made
# here the same way when missing), and for the Tolerance 0 run EXECUTABLE,
# by default the largest ELF file of at most 40 MB under /usr.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-build/bench-data}
size=400000000
mkdir -p "$data"

cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target bench_pane_scan >/dev/null

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

if [ ! -f "$data/big.bin" ] || [ "$(stat -c %s "$data/big.bin")" -ne "$size" ]; then
    echo "making $data/big.bin from the largest ELF files under /usr"
    find /usr -type f -size +1M -printf '%s %p\n' 2>/dev/null | sort -rn | cut -d' ' -f2- |
        while IFS= read -r f; do
            is_elf "$f" && printf '%s\0' "$f"
        done | xargs -0 cat 2>/dev/null | head -c "$size" > "$data/big.bin" || true
fi
executable=${2:-}
if [ -z "$executable" ]; then
    executable=$(find /usr -type f -size +1M -size -40M -printf '%s %p\n' 2>/dev/null | sort -rn | cut -d' ' -f2- |
        while IFS= read -r f; do
            if is_elf "$f"; then echo "$f"; break; fi
        done)
fi
cat "$data/big.bin" "$executable" > /dev/null # into the page cache
echo "command: build/bench/bench/bench_pane_scan $data/big.bin $executable 3"
build/bench/bench/bench_pane_scan "$data/big.bin" "$executable" 3
