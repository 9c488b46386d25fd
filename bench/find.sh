#!/usr/bin/env bash
# Finding in the lists, the filtered view and Save As, on the lists of the
# engine benchmark's big.bin (Tolerance 5), on those lists repeated to 75 MB
# of text, and on the longer lines of Tolerance 8 repeated to 75 MB (the
# goals were set for about 3 million lines in 75 MB, 25 bytes a line).
# Prints each figure next to its goal.
#
#   bench/find.sh [DATA_FOLDER]
#
# DATA_FOLDER (default build/bench-data) must hold big.bin, which
# bench/run.sh makes. The saves are written there, synced, and removed.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
need_input big.bin
bench_build bench_find
bench=build/bench/bench/bench_find

per_line() { awk -v ms="$1" -v n="$2" 'BEGIN { printf "%.0f", ms * 1e6 / n }'; }

report() {
    local out=$1
    local lines
    lines=$(field lines <<< "$out")
    echo "  $lines lines, $(field text_bytes <<< "$out") bytes of text"
    echo "  find, plain word, all matches counted   $(field plain_ms <<< "$out") ms ($(field plain_matches <<< "$out") matches; goal: under 100 ms)"
    echo "  the same, match case                    $(field plain_case_ms <<< "$out") ms"
    echo "  find [Cc]opyright.*[0-9]{4}             $(field regex_ms <<< "$out") ms ($(field regex_matches <<< "$out") matches; goal: under 500 ms)"
    echo "  find [Ee]rror.*[0-9]{2}                 $(field regex_found_ms <<< "$out") ms ($(field regex_found_matches <<< "$out") matches)"
    echo "  find [0-9]{4} (nothing to prefilter)    $(field regex_unfiltered_ms <<< "$out") ms ($(field regex_unfiltered_matches <<< "$out") matches)"
    echo "  Matching lines only on / off            $(field filter_on_ms <<< "$out") / $(field filter_off_ms <<< "$out") ms ($(field filter_rows <<< "$out") lines; goal: under 200 ms each)"
    echo "  Save as Text                            $(field save_text_ms <<< "$out") ms, $(field save_text_mb_s <<< "$out") MB/s of text, $(per_line "$(field save_text_ms <<< "$out")" "$lines") ns a line (goal: at least 300 MB/s)"
    echo "  Save as TSV                             $(field save_tsv_ms <<< "$out") ms, $(field save_tsv_mb_s <<< "$out") MB/s of text, $(per_line "$(field save_tsv_ms <<< "$out")" "$lines") ns a line (goal: at least 150 MB/s)"
    echo "  offsets and credit links                $(field tag_bytes_per_line <<< "$out") bytes a line; the gutter adds $(field gutter_bytes <<< "$out") bytes (goal: at most 12 bytes a line)"
}

echo "Find and save: $bench $data/big.bin $data REPEATS [75 [8]]"
echo "big.bin's lists:"
report "$("$bench" "$data/big.bin" "$data" 5)"
echo "the same lists repeated to 75 MB of text:"
report "$("$bench" "$data/big.bin" "$data" 3 75)"
echo "the lists of Tolerance 8 repeated to 75 MB of text:"
report "$("$bench" "$data/big.bin" "$data" 3 75 8)"
