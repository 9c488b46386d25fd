#!/usr/bin/env bash
# Listing a collection with GNU parallel, as the README shows: the JSON
# Lines that parallel's jobs write over the files of a folder, each job
# given a share of them, are those of one "quelvar --print -r" of the
# folder, in another order.
#
# Usage: parallel_e2e.sh PROGRAM
set -euo pipefail

program=$1
command -v parallel >/dev/null || { echo "missing: parallel (see tools/deps.sh)"; exit 1; }
command -v zip >/dev/null || { echo "missing: zip (see tools/deps.sh)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Files enough for several jobs, with credits, a name with a space, a
# subfolder, a zip with members and a file with nothing to list.
mkdir -p collection/tapes/more "collection/disk images"
for i in $(seq 1 24); do
    printf '\0\1LOADING %d\0Cracked by Somebody %d\0\xff\xfeGAME OVER\0' "$i" "$i" >"collection/tapes/game$i.tap"
done
printf 'ZXTape!\032\001\024\0(c) 1985 Ultimate\0HIGH SCORE\0' >"collection/tapes/more/ultimate game.tzx"
printf '\0\0\0' >"collection/disk images/empty.trd"
head -c 20000 /dev/urandom >"collection/disk images/noise.scl"
(cd collection/tapes && zip -q ../pack.zip game1.tap game2.tap more/*)

"$program" --print -r -q --both --format jsonl collection | sort >whole.jsonl
[ "$(wc -l <whole.jsonl)" -ge 80 ] || fail "the lister gave only $(wc -l <whole.jsonl) lines"
grep -q '"credit"' whole.jsonl || fail "no credit lines listed"
grep -q 'pack.zip/game1.tap' whole.jsonl || fail "the zip's members are not listed"

for hosts in "" ":"; do
    options=(--will-cite -0 -X -j 4)
    [ -n "$hosts" ] && options+=(--sshlogin "$hosts")
    find collection -type f -print0 |
        parallel "${options[@]}" "$program" --print -q -j 1 --both --format jsonl -- | sort >spread.jsonl
    if ! cmp -s whole.jsonl spread.jsonl; then
        diff whole.jsonl spread.jsonl | head -20 >&2
        fail "parallel ${options[*]} listed other lines than the lister"
    fi
done
echo "PASS: $(wc -l <whole.jsonl) lines"
