#!/usr/bin/env bash
# All the text at once (--encodings all: 7-bit and 16-bit text of both byte
# orders, merged in offset order) against GNU strings run twice, for
# 16-bit and then 7-bit text, the two times summed:
#
#   bench/wide.sh [DATA_FOLDER] [ROUNDS]
#
# On dense.bin (bench/engine.sh makes it): the engine (ExtractMixedRuns,
# Tolerance 5) and quelvar --print --encodings all -n 5 FILE > /dev/null,
# against strings -a -e l -n 5 FILE followed by strings -a -e s -n 5 FILE.
# ROUNDS (default 5) fresh runs each, taking turns, after a pause as in
# bench/engine.sh; prints best and median and the ratios of both.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
rounds=${2:-5}
need_input dense.bin
bench_build bench_extract_runs quelvar
bench=build/bench/bench/bench_extract_runs
quelvar=build/bench/app/quelvar
input=$data/dense.bin

rest() { cat "$input" > /dev/null; sleep 2; }
both_strings() { strings -a -e l -n 5 "$1" > /dev/null; strings -a -e s -n 5 "$1" > /dev/null; }

engine_times="" lister_times="" strings_times="" out=""
for _ in $(seq "$rounds"); do
    rest
    out=$("$bench" "$input" 5 1 0 all)
    engine_times+=" $(field seconds <<< "$out")"
    rest
    lister_times+=" $(time_of "$quelvar" --print --encodings all -n 5 "$input")"
    rest
    strings_times+=" $(time_of both_strings "$input")"
done
sb=$(best <<< "$strings_times") sm=$(median <<< "$strings_times")
echo "All the text of dense.bin, Tolerance 5 ($rounds runs each, taking turns):"
printf '  strings -e l, then -e s  best %7.3f s  median %7.3f s\n' "$sb" "$sm"
for name in engine lister; do
    times=engine_times label="ExtractMixedRuns"
    [ "$name" = lister ] && times=lister_times label="quelvar --print -e all"
    b=$(best <<< "${!times}") m=$(median <<< "${!times}")
    printf '  %-23s best %7.3f s  median %7.3f s   %sx (best) and %sx (median) faster; goal at least 5x\n' \
        "$label" "$b" "$m" "$(ratio "$sb" "$b")" "$(ratio "$sm" "$m")"
done
printf '  %s lines, %s of them 16-bit, %s credit lines\n' "$(field lines <<< "$out")" \
    "$(field wide_lines <<< "$out")" "$(field credit_lines <<< "$out")"
