#!/usr/bin/env bash
# The command-line lister against GNU strings, side by side, best of several
# runs each, taking turns:
#   - quelvar --print -n 5 FILE > /dev/null against strings -a -n 5 FILE on
#     each 400 MB file of the engine benchmark (big.bin, zero.bin, and
#     dense.bin, data.bin, libs.bin and random.bin when they are there), with peak memory;
#   - quelvar --print -r on a folder of 20,000 files of 1 to 100 KB (about
#     1 GB, cut from the system's files under /usr) against
#     find DIR -type f -print0 | xargs -0 strings -a -n 5 -f, with peak memory;
#   - the start of quelvar --print on a small file, against strings;
#   - the formatting of big.bin's lists for saving: text, TSV, JSON Lines.
#
#   bench/cli.sh [DATA_FOLDER]
#
# DATA_FOLDER (default build/bench-data) must hold big.bin, which
# bench/run.sh makes; the folder of small files is made there once
# (many-files/) and never committed.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
need_input big.bin
bench_build quelvar bench_output
quelvar=build/bench/app/quelvar

# 20,000 files of 1 to 100 KB in 20 folders, cut in turn from the files
# under /usr (of 4 KB and more, in name order), sizes from a fixed sequence.
folder=$data/many-files
if [ ! -f "$folder.complete" ]; then
    echo "making $folder: 20,000 files cut from the files under /usr"
    rm -rf "$folder"
    mkdir -p "$folder"
    awk 'BEGIN { srand(20000); for (i = 0; i < 20000; i++) print 1024 + int(rand() * 99 * 1024) }' >"$folder/sizes"
    find /usr -type f -size +4k -readable -print0 2>/dev/null | sort -z |
        xargs -0 cat 2>/dev/null | head -c 1100000000 >"$folder/source" || true
    i=0
    exec 3<"$folder/source"
    while read -r bytes; do
        dir=$folder/$(printf 'd%02d' $((i / 1000)))
        [ $((i % 1000)) -eq 0 ] && mkdir -p "$dir"
        head -c "$bytes" <&3 >"$dir/$(printf 'f%05d.bin' "$i")"
        i=$((i + 1))
    done <"$folder/sizes"
    exec 3<&-
    rm "$folder/source" "$folder/sizes"
    touch "$folder.complete"
fi
files_dir=$folder
file_count=$(find "$files_dir" -type f -name '*.bin' | wc -l)
file_bytes=$(find "$files_dir" -type f -name '*.bin' -printf '%s\n' | awk '{ n += $1 } END { print n }')

small=$data/small.tap
[ -f "$small" ] || head -c 2000 "$data/big.bin" >"$small"

strings_folder() { find "$files_dir" -type f -name '*.bin' -print0 | xargs -0 strings -a -n 5 -f; }
quelvar_folder() { "$quelvar" --print -r -q "$files_dir"; }
# Twenty starts in one timing, so that the clock's own cost does not count.
starts() {
    local i
    for i in $(seq 20); do "$@" "$small"; done
}

echo "quelvar --print -n 5 FILE > /dev/null, against strings -a -n 5 FILE (best of 5 each, taking turns):"
for name in big.bin zero.bin dense.bin data.bin libs.bin random.bin; do
    file=$data/$name
    [ -f "$file" ] || continue
    cat "$file" >/dev/null # into the page cache
    strings_s="" quelvar_s=""
    for _ in 1 2 3 4 5; do
        strings_s=$(smaller "$(time_of strings -a -n 5 "$file")" "$strings_s")
        quelvar_s=$(smaller "$(time_of "$quelvar" --print -n 5 "$file")" "$quelvar_s")
    done
    printf '  %-10s strings %7.3f s   quelvar %6.3f s   %5.1fx faster (goal: 10x)   peak %s MB\n' \
        "$name" "$strings_s" "$quelvar_s" "$(ratio "$strings_s" "$quelvar_s" '%.1f')" \
        "$(peak_of "$quelvar" --print -n 5 "$file")"
done

echo "a folder of $file_count files, $((file_bytes / 1000000)) MB (best of 3 each, taking turns):"
strings_folder >/dev/null # into the page cache
strings_s="" quelvar_s="" one_s=""
for _ in 1 2 3; do
    strings_s=$(smaller "$(time_of strings_folder)" "$strings_s")
    quelvar_s=$(smaller "$(time_of quelvar_folder)" "$quelvar_s")
    one_s=$(smaller "$(time_of "$quelvar" --print -r -q -j 1 "$files_dir")" "$one_s")
done
echo "  find | xargs -0 strings -a -n 5 -f   ${strings_s} s"
echo "  quelvar --print -r                    ${quelvar_s} s   $(ratio "$strings_s" "$quelvar_s" '%.1f')x faster (goal: 3x)"
echo "  quelvar --print -r -j 1               ${one_s} s   $(ratio "$strings_s" "$one_s" '%.1f')x faster"
echo "  peak memory of quelvar --print -r     $(peak_of "$quelvar" --print -r -q "$files_dir") MB (goal: under 200 MB)"

echo "start on a $(stat -c %s "$small") byte file (mean of 20 starts, best of 5 turns):"
strings_s="" quelvar_s=""
for _ in 1 2 3 4 5; do
    strings_s=$(smaller "$(time_of starts strings -a -n 5)" "$strings_s")
    quelvar_s=$(smaller "$(time_of starts "$quelvar" --print -n 5)" "$quelvar_s")
done
echo "  strings -a -n 5      $(awk -v s="$strings_s" 'BEGIN { printf "%.1f", s * 1000 / 20 }') ms"
echo "  quelvar --print      $(awk -v s="$quelvar_s" 'BEGIN { printf "%.1f", s * 1000 / 20 }') ms (goal: under 20 ms)"

echo "formatting the lists of big.bin, both lists, written to /dev/null (best of 5):"
build/bench/bench/bench_output "$data/big.bin" 5 5 |
    awk '{ printf "  %-13s %7.1f ms  %5d MB/s  (%d bytes)\n", $1, $2 * 1000, $3, $4 }'
echo "  (goals for saving: text 300 MB/s, TSV 150 MB/s)"
