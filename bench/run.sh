#!/usr/bin/env bash
# Builds the benchmark inputs, times the engine next to GNU strings and cat on
# the same files, then a whole scan in the main window against the engine
# alone and the result panes' painting, and scans inside archives of big.bin
# against the tools that unpack them (bench/archives.sh), and the command-line
# lister against strings (bench/cli.sh); prints the figures and ratios.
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

# Wall time of one run of a command, in seconds.
time_of() {
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
field() { awk -v k="$1" '$1 == k { print $2 }'; }
ratio() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { printf f, a / b }'; }
megabytes_per_second() { awk -v n="$size" -v s="$1" 'BEGIN { printf "%.0f", n / s / 1e6 }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# The programs compared take turns, best of five each, so that a slower
# spell of a shared machine weighs on both alike.
strings_s="" big_s="" cat_s="" zero_s=""
for _ in 1 2 3 4 5; do
    strings_s=$(smaller "$(time_of strings -a -n 5 "$data/big.bin")" "$strings_s")
    big=$("$bench" "$data/big.bin" 5 1)
    big_s=$(smaller "$(field seconds <<< "$big")" "$big_s")
    cat_s=$(smaller "$(time_of cat "$data/zero.bin")" "$cat_s")
    zero=$("$bench" "$data/zero.bin" 5 1)
    zero_s=$(smaller "$(field seconds <<< "$zero")" "$zero_s")
done

echo "big.bin, $size bytes, Tolerance 5:"
echo "  strings -a -n 5    ${strings_s} s"
echo "  ExtractRuns        ${big_s} s  ($(megabytes_per_second "$big_s") MB/s, $(field lines <<< "$big") lines, $(field text_bytes <<< "$big") bytes of text)"
echo "  ratio              $(ratio "$strings_s" "$big_s" '%.1f')x faster than strings (goal: at least 10x)"
echo "zero.bin, $size bytes of 0x00:"
echo "  cat > /dev/null    ${cat_s} s"
echo "  ExtractRuns        ${zero_s} s  ($(megabytes_per_second "$zero_s") MB/s)"
echo "  ratio              $(ratio "$cat_s" "$zero_s" '%.2f') of cat's speed (goal: at least 0.5)"

echo
echo "The main window (offscreen): build/bench/bench/bench_pane_scan $data/big.bin $executable 3"
build/bench/bench/bench_pane_scan "$data/big.bin" "$executable" 3

echo
bench/archives.sh "$data"

echo
bench/find.sh "$data"

echo
bench/session.sh "$data"

echo
bench/cli.sh "$data"
