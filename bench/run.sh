#!/usr/bin/env bash
# Builds the benchmark inputs, times the engine next to GNU strings and cat on
# the same files, then a whole scan in the main window against the engine
# alone and the result panes' painting, and prints the figures and ratios.
#
#   bench/run.sh [DATA_FOLDER] [EXECUTABLE]
#
# The inputs (about 800 MB) are made in DATA_FOLDER (default build/bench-data)
# and never committed: big.bin joins the largest executables and libraries
# found under /usr up to 400 MB; zero.bin is as long and holds only 0x00.
# The panes are scanned at Tolerance 0 on EXECUTABLE, by default the largest
# ELF file of at most 40 MB under /usr.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-build/bench-data}
size=400000000
mkdir -p "$data"

cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" >/dev/null
bench=build/bench/bench/bench_extract_runs

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }
# ELF files under /usr of the given find(1) size limits, largest first.
largest_elf_files() {
    find /usr -type f "$@" -printf '%s %p\n' 2>/dev/null | sort -rn | cut -d' ' -f2- |
        while IFS= read -r f; do
            if is_elf "$f"; then echo "$f"; fi
        done
}

if [ ! -f "$data/big.bin" ] || [ "$(stat -c %s "$data/big.bin")" -ne "$size" ]; then
    echo "making $data/big.bin from the largest ELF files under /usr"
    largest_elf_files -size +1M | tr '\n' '\0' | xargs -0 cat 2>/dev/null | head -c "$size" > "$data/big.bin" || true
fi
executable=${2:-}
if [ -z "$executable" ]; then
    executable=$(largest_elf_files -size +1M -size -40M | head -n 1 || true)
fi
if [ ! -f "$data/zero.bin" ] || [ "$(stat -c %s "$data/zero.bin")" -ne "$size" ]; then
    head -c "$size" /dev/zero > "$data/zero.bin"
fi
cat "$data/big.bin" "$data/zero.bin" "$executable" > /dev/null # into the page cache

# Best wall time of N runs of a command, in seconds.
best_of() {
    local n=$1 best="" start end t
    shift
    for _ in $(seq "$n"); do
        start=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    printf '%.4f' "$best"
}
field() { awk -v k="$1" '$1 == k { print $2 }'; }
ratio() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { printf f, a / b }'; }

strings_s=$(best_of 3 strings -a -n 5 "$data/big.bin")
big=$("$bench" "$data/big.bin" 5 5)
big_s=$(field seconds <<< "$big")
cat_s=$(best_of 5 cat "$data/zero.bin")
zero=$("$bench" "$data/zero.bin" 5 5)
zero_s=$(field seconds <<< "$zero")

echo "big.bin, $size bytes, Tolerance 5:"
echo "  strings -a -n 5    ${strings_s} s"
echo "  ExtractRuns        ${big_s} s  ($(field mb_per_second <<< "$big") MB/s, $(field lines <<< "$big") lines, $(field text_bytes <<< "$big") bytes of text)"
echo "  ratio              $(ratio "$strings_s" "$big_s" '%.1f')x faster than strings (goal: at least 10x)"
echo "zero.bin, $size bytes of 0x00:"
echo "  cat > /dev/null    ${cat_s} s"
echo "  ExtractRuns        ${zero_s} s  ($(field mb_per_second <<< "$zero") MB/s)"
echo "  ratio              $(ratio "$cat_s" "$zero_s" '%.2f') of cat's speed (goal: at least 0.5)"

echo
echo "The main window (offscreen): build/bench/bench/bench_pane_scan $data/big.bin $executable 3"
build/bench/bench/bench_pane_scan "$data/big.bin" "$executable" 3
