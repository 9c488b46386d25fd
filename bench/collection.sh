#!/usr/bin/env bash
# A collection of 20,000 zipped tapes, listed with quelvar --print -r (the
# strings) and with --print -r --structure (the tapes decoded: the sources
# layer decodes structure only when asked for it), against only reading the
# same files (find -print0 | xargs -0 cat), best of three each, taking turns.
# Wall time and CPU time (user + system, all threads) are both shown: the
# reading is one process at a time, the lister uses every core.
#
#   bench/collection.sh [DATA_FOLDER]
#
# The collection is made once in DATA_FOLDER/tapes (default
# build/bench-data, never committed): 20 folders of 1,000 zips, each holding
# one .tap of 20 to 60 KB, a BASIC loader made by zmakebas (one of 40
# programs) and a CODE block of pseudo-random bytes drawn with the skew of
# machine code, so that the zips shrink to about a third as real ones do.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
bench_build quelvar
quelvar=build/bench/app/quelvar
folder=$data/tapes

if [ ! -f "$folder.complete" ]; then
    echo "making $folder: 20,000 zipped tapes"
    rm -rf "$folder"
    mkdir -p "$folder/basic"
    for p in $(seq 0 39); do
        {
            echo "10 REM Game $p (c) $((1982 + p % 8)) Bench Soft Ltd"
            echo "20 BORDER 0: PAPER 0: INK $((p % 8)): CLEAR 32767"
            echo "30 PRINT AT 10,$((p % 10));\"Loading game number $p\""
            echo "40 LOAD \"\"CODE"
            echo "50 PRINT \"Written by Author $p\""
            echo "60 RANDOMIZE USR 32768"
        } >"$folder/basic/p$p.bas"
        zmakebas -a 10 -n "game$p" -o "$folder/basic/p$p.tap" "$folder/basic/p$p.bas"
    done
    python3 - "$folder" <<'PY'
import os, random, sys, zipfile

folder = sys.argv[1]
rng = random.Random(20000)
basic = [open(os.path.join(folder, "basic", f"p{p}.tap"), "rb").read() for p in range(40)]
# Half the bytes 0x00, an eighth 0xFF, the rest spread over common opcodes.
alphabet = [0x00] * 128 + [0xFF] * 32 + [0x3E] * 16 + [0x21] * 16 + [0xCD] * 16 + [0xC9] * 16 + \
    [0x18] * 16 + [0x10] * 16
table = bytes(alphabet)

def block(flag, data):
    body = bytes([flag]) + data
    check = 0
    for b in body:
        check ^= b
    return len(body + b"\0").to_bytes(2, "little") + body + bytes([check])

for i in range(20000):
    loader = basic[i % 40]
    size = rng.randint(20_000, 60_000) - len(loader) - 40
    code = rng.randbytes(size).translate(table)
    name = f"code{i:06d}".encode()[:10].ljust(10)
    header = bytes([3]) + name + size.to_bytes(2, "little") + (32768).to_bytes(2, "little") * 2
    tape = loader + block(0x00, header) + block(0xFF, code)
    sub = os.path.join(folder, f"d{i // 1000:02d}")
    os.makedirs(sub, exist_ok=True)
    with zipfile.ZipFile(os.path.join(sub, f"game{i:05d}.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(f"GAME{i:05d}.TAP", tape)
PY
    rm -rf "$folder/basic"
    touch "$folder.complete"
fi

count=$(find "$folder" -type f -name '*.zip' | wc -l)
bytes=$(find "$folder" -type f -name '*.zip' -printf '%s\n' | awk '{ n += $1 } END { print n }')
read_all() { find "$folder" -type f -print0 | xargs -0 cat; }
# Wall and CPU seconds of one run of a command, "WALL CPU", its output
# dropped.
wall_and_cpu() {
    /usr/bin/time -f '%e %U %S' -o "$data/times.txt" "$@" >/dev/null
    awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$data/times.txt"
}
read_all >/dev/null # into the page cache
read_w="" read_c="" list_w="" list_c="" structure_w="" structure_c=""
for _ in 1 2 3; do
    read -r w c <<<"$(wall_and_cpu sh -c 'find "$1" -type f -print0 | xargs -0 cat' sh "$folder")"
    read_w=$(smaller "$w" "$read_w") read_c=$(smaller "$c" "$read_c")
    read -r w c <<<"$(wall_and_cpu "$quelvar" --print -r "$folder")"
    list_w=$(smaller "$w" "$list_w") list_c=$(smaller "$c" "$list_c")
    read -r w c <<<"$(wall_and_cpu "$quelvar" --print -r --structure "$folder")"
    structure_w=$(smaller "$w" "$structure_w") structure_c=$(smaller "$c" "$structure_c")
done
echo "A collection of $count zipped tapes, $((bytes / 1000000)) MB (best of 3 each, taking turns; load $(cut -d' ' -f1-3 /proc/loadavg)):"
echo "                                  wall      CPU    wall / reading (goal: at most 1.5)"
printf '  %-30s %6s s %6s s\n' "find -print0 | xargs -0 cat" "$read_w" "$read_c"
printf '  %-30s %6s s %6s s   %s\n' "quelvar --print -r" "$list_w" "$list_c" "$(ratio "$list_w" "$read_w" '%.2f')"
printf '  %-30s %6s s %6s s   %s\n' "quelvar --print -r --structure" "$structure_w" "$structure_c" \
    "$(ratio "$structure_w" "$read_w" '%.2f')"
