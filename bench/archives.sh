#!/usr/bin/env bash
# Scans inside archives against the tools that only unpack them, on archives
# of the engine benchmark's big.bin: a zip (deflate), a .gz and a .tar.xz of
# it, and a zip of 10,000 members of 40,000 bytes cut from it. Prints the
# times, the ratios and the peak memory beyond the lists.
#
#   bench/archives.sh [DATA_FOLDER]
#
# DATA_FOLDER (default build/bench-data) must hold big.bin, which
# bench/run.sh makes; the archives are made there once (the .tar.xz takes a
# few minutes) and never committed.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
need_input big.bin
bench_build bench_archives
bench=build/bench/bench/bench_archives

# Made from big.bin, and again whenever big.bin is newer.
make_input() {
    local file=$1
    shift
    if [ ! -f "$data/$file" ] || [ "$data/big.bin" -nt "$data/$file" ]; then
        echo "making $data/$file"
        rm -f "$data/$file"
        (cd "$data" && "$@")
    fi
}
make_input big.zip zip -q big.zip big.bin
make_input big.bin.gz sh -c 'gzip -c big.bin > big.bin.gz'
make_input big.tar.xz sh -c 'tar -cf - big.bin | xz -T1 -c > big.tar.xz'
make_input many.zip sh -c 'rm -rf many && mkdir many && split -b 40000 -a 5 -d big.bin many/part &&
                          zip -q -r many.zip many && rm -rf many'
cat "$data/big.zip" "$data/big.bin.gz" "$data/big.tar.xz" "$data/many.zip" > /dev/null # into the page cache


# One archive: the unpacking tool and the scan take turns, best of three
# each; the peak memory beyond the lists is the largest of the runs.
compare() {
    local label=$1 file=$2
    shift 2
    local tool_s="" scan_s="" extra="" out
    for _ in 1 2 3; do
        tool_s=$(smaller "$(time_of "$@" "$data/$file")" "$tool_s")
        out=$("$bench" "$data/$file" 5 1 2>/dev/null)
        scan_s=$(smaller "$(field seconds <<< "$out")" "$scan_s")
        extra=$(larger "$(awk -v p="$(field peak_bytes <<< "$out")" -v l="$(field list_bytes <<< "$out")" \
            'BEGIN { printf "%.1f", (p - l) / 1048576 }')" "$extra")
    done
    printf '  %-28s %-10s %7s s   scan %7s s   ratio %s   peak beyond the lists %4s MB   (%s sources, %s problems, %s lines)\n' \
        "$label" "$1 $2" "$tool_s" "$scan_s" \
        "$(awk -v a="$scan_s" -v b="$tool_s" 'BEGIN { printf "%.2f", a / b }')" "$extra" \
        "$(field sources <<< "$out")" "$(field problems <<< "$out")" "$(field lines <<< "$out")"
}

echo "Archives of big.bin, Tolerance 5 (goals: ratio at most 1.25, at most 64 MB beyond the lists):"
compare "zip, deflate" big.zip unzip -p
compare ".gz" big.bin.gz gzip -dc
compare ".tar.xz" big.tar.xz xz -dc
compare "zip, 10,000 x 40,000 bytes" many.zip unzip -p
