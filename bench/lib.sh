# What the benchmark scripts share: sourced by each, after `set -euo
# pipefail`, with the data folder as its first argument:
#
#   source "$(dirname "$0")/lib.sh" "${1:-}"
#
# Moves to the source tree's root and sets `data` (default build/bench-data,
# made if missing, never committed).
cd "$(dirname "${BASH_SOURCE[0]}")/.."
data=${1:-build/bench-data}
[ -n "$data" ] || data=build/bench-data
mkdir -p "$data"

# bench_build TARGET...: the bench build, configured if needed, of only
# these targets.
bench_build() {
    local targets=()
    local t
    for t in "$@"; do targets+=(--target "$t"); done
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j"$(nproc)" "${targets[@]}" >/dev/null
}

# need_input NAME: stops the script unless DATA_FOLDER/NAME is there.
need_input() {
    if [ ! -f "$data/$1" ]; then
        echo "no $data/$1: bench/run.sh makes it" >&2
        exit 1
    fi
}

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }
# ELF files under /usr of the given find(1) size limits, largest first.
largest_elf_files() {
    find /usr -type f "$@" -printf '%s %p\n' 2>/dev/null | sort -rn | cut -d' ' -f2- |
        while IFS= read -r f; do
            if is_elf "$f"; then echo "$f"; fi
        done
}
# largest_files FOLDER... -- FIND_TESTS...: largest first, the files find(1)
# selects under the folders that exist.
largest_files() {
    local folders=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        [ -d "$1" ] && folders+=("$1")
        shift
    done
    shift
    [ ${#folders[@]} -eq 0 ] && return 0
    find "${folders[@]}" -type f "$@" -printf '%s %p\n' 2>/dev/null | sort -rn | cut -d' ' -f2-
}
# The files named on standard input, one a line, joined.
join_files() { tr '\n' '\0' | xargs -0 cat 2>/dev/null; }

# Wall time of one run of a command, in seconds, its output dropped.
time_of() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
# Peak resident set of a command, in MB.
peak_of() {
    /usr/bin/time -f '%M' -o "$data/peak.txt" "$@" >/dev/null
    awk '{ printf "%.0f", $1 / 1024 }' "$data/peak.txt"
}
# The value of KEY in "key value" lines on standard input.
field() { awk -v k="$1" '$1 == k { print $2 }'; }
# Best and median of the numbers on standard input, separated by blanks.
best() { tr ' ' '\n' | grep . | sort -g | head -n 1; }
median() {
    tr ' ' '\n' | grep . | sort -g |
        awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# ratio A B [FORMAT]: A / B, printed with FORMAT (default %.1f).
ratio() { awk -v a="$1" -v b="$2" -v f="${3:-%.1f}" 'BEGIN { printf f, a / b }'; }
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a > b) ? a : b }'; }
