#!/usr/bin/env bash
# The engine against GNU strings and cat on four kinds of input, 400 MB each:
#
#   bench/engine.sh [DATA_FOLDER] [ROUNDS] [INPUT...]
#
#   dense.bin   text-dense: a JDK modules image, if one is installed, then
#               the largest compilers (gcc's cc1*, lto1, ...) and LLVM
#               libraries under /usr
#   data.bin    text-dense, led by data archives: ICU's libicudata.a, a JDK
#               modules image, a clang library, then the compilers
#   libs.bin    text-dense, from other files than those two: the static
#               archives (.a) under /usr/lib, largest first, ICU's data left
#               out, then the shared libraries of over 1 MB in
#               /usr/lib/x86_64-linux-gnu (Qt 6, ICU, ...), LLVM's and
#               clang's left out
#   big.bin     sparse: the largest executables and libraries under /usr
#   random.bin  pseudo-random: AES-CTR output of zeros, like compressed data
#   zero.bin    only 0x00
#
# The inputs are made in DATA_FOLDER (default build/bench-data) and never
# committed. Each program runs ROUNDS times (default 5) per input (default
# all six, or the INPUTs named, e.g. dense.bin data.bin), the
# programs taking turns so that a slower spell of a shared machine weighs on
# both alike. Every run is a fresh process started after a short pause, as
# a user's scan is: this machine's memory gets slower to hand out after
# a few seconds of rest, and a warm loop would hide that. The file is read
# once just before the pause, so that every run finds it in the page cache.
# Prints best and median, and the ratios of both.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
rounds=${2:-5}
shift $(( $# < 2 ? $# : 2 ))
inputs=("$@")
[ ${#inputs[@]} -eq 0 ] && inputs=(dense.bin data.bin libs.bin big.bin random.bin zero.bin)
size=400000000
pause=2

bench_build bench_extract_runs
bench=build/bench/bench/bench_extract_runs

dense_files() {
    largest_files /usr/lib/jvm -- -path '*/lib/modules' | head -n 1
    largest_files /usr/lib/gcc /usr/libexec/gcc -- -maxdepth 3 \
        \( -name 'cc1*' -o -name lto1 -o -name gnat1 -o -name f951 -o -name d21 -o -name go1 \)
    largest_files /usr/lib -- -maxdepth 3 \( -name 'libLLVM*.so*' -o -name 'libclang-cpp*.so*' \)
}
# Data archives first: ICU's data (Debian's libicu-dev; install it with
# apt-get install libicu-dev if it is missing, for this input only), the
# smallest JDK modules image, then a clang library, the compilers and LLVM
# to make up 400 MB.
data_files() {
    largest_files /usr/lib/x86_64-linux-gnu /usr/lib -- -maxdepth 1 -name 'libicudata.a' | head -n 1
    largest_files /usr/lib/jvm -- -path '*/lib/modules' | tail -n 1
    largest_files /usr/lib -- -maxdepth 3 -name 'libclang-cpp*.so*' | head -n 1
    largest_files /usr/lib/gcc /usr/libexec/gcc -- -maxdepth 3 \
        \( -name 'cc1*' -o -name lto1 -o -name gnat1 -o -name f951 -o -name d21 -o -name go1 \)
    largest_files /usr/lib -- -maxdepth 3 -name 'libLLVM*.so*'
}
libs_files() {
    largest_files /usr/lib /usr/libexec -- -name '*.a' ! -name 'libicudata*'
    largest_files /usr/lib/x86_64-linux-gnu -- -maxdepth 1 -name 'lib*.so*' -size +1M \
        ! -name 'libLLVM*' ! -name 'libclang*' ! -name 'libicudata*'
}
# make NAME COMMAND...: the input NAME, made by COMMAND unless it is there.
make_input() {
    local name=$1
    shift
    if [ ! -f "$data/$name" ] || [ "$(stat -c %s "$data/$name")" -ne "$size" ]; then
        echo "making $data/$name"
        "$@" | head -c "$size" > "$data/$name" || true
    fi
}
make_input dense.bin bash -c "$(declare -f largest_files dense_files join_files); dense_files | join_files"
if [ -z "$(largest_files /usr/lib/x86_64-linux-gnu /usr/lib -- -maxdepth 1 -name libicudata.a)" ]; then
    echo "note: no libicudata.a (apt-get install libicu-dev); data.bin begins with the JDK image" >&2
fi
make_input data.bin bash -c "$(declare -f largest_files data_files join_files); data_files | join_files"
make_input libs.bin bash -c "$(declare -f largest_files libs_files join_files); libs_files | join_files"
make_input big.bin bash -c "$(declare -f is_elf largest_elf_files join_files); largest_elf_files -size +1M | join_files"
make_input random.bin bash -c "head -c $size /dev/zero | openssl enc -aes-128-ctr -nosalt \
    -K 000102030405060708090a0b0c0d0e0f -iv 00000000000000000000000000000000 2>/dev/null"
make_input zero.bin head -c "$size" /dev/zero

rest() { cat "$1" > /dev/null; sleep "$pause"; }

# compare INPUT OTHER_NAME OTHER_COMMAND...: the engine and the other
# program on INPUT, taking turns.
compare() {
    local input=$1 other=$2 command=$3
    shift 2
    local engine_times="" other_times="" out=""
    for _ in $(seq "$rounds"); do
        rest "$data/$input"
        out=$("$bench" "$data/$input" 5 1)
        engine_times+=" $(field seconds <<< "$out")"
        rest "$data/$input"
        other_times+=" $(time_of "$@" "$data/$input")"
    done
    local eb em ob om
    eb=$(best <<< "$engine_times") em=$(median <<< "$engine_times")
    ob=$(best <<< "$other_times") om=$(median <<< "$other_times")
    local lines text bytes
    lines=$(field lines <<< "$out") text=$(field text_bytes <<< "$out") bytes=$(field list_bytes <<< "$out")
    printf '%-11s %-17s best %7.3f s  median %7.3f s\n' "$input" "$other" "$ob" "$om"
    printf '%-11s %-17s best %7.3f s  median %7.3f s   %s lines, %s bytes of text\n' "" ExtractRuns "$eb" "$em" "$lines" "$text"
    if [ "$command" = cat ]; then
        printf '%-11s ratio: %s (best) and %s (median) of cat'"'"'s speed; goal at least 1.0\n' "" \
            "$(awk -v a="$ob" -v b="$eb" 'BEGIN { printf "%.2f", a / b }')" \
            "$(awk -v a="$om" -v b="$em" 'BEGIN { printf "%.2f", a / b }')"
    else
        printf '%-11s ratio: %sx (best) and %sx (median) faster than strings; goal at least 10x, aim 15x\n' "" \
            "$(ratio "$ob" "$eb")" "$(ratio "$om" "$em")"
        if [ "$lines" -gt 0 ]; then
            printf '%-11s lists: %s bytes, text + %s bytes a line; goal at most text + 16\n' "" "$bytes" \
                "$(awk -v b="$bytes" -v t="$text" -v n="$lines" 'BEGIN { printf "%.1f", (b - t) / n }')"
        fi
    fi
}

echo "The engine (ExtractRuns, Tolerance 5), $rounds runs each, taking turns:"
for input in "${inputs[@]}"; do
    if [ "$input" = zero.bin ]; then
        compare zero.bin "cat > /dev/null" cat
    else
        compare "$input" "strings -a -n 5" strings -a -n 5
    fi
done
