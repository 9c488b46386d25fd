#!/usr/bin/env bash
# Builds the benchmark inputs, times the engine next to GNU strings and cat on
# the same files (bench/engine.sh), then a whole scan in the main window against the engine
# alone and the result panes' painting, and scans inside archives of big.bin
# against the tools that unpack them (bench/archives.sh), the command-line
# lister against strings (bench/cli.sh), all the text at once against
# strings run for 16-bit and 7-bit text (bench/wide.sh), the lister on a
# collection of zipped tapes against only reading them
# (bench/collection.sh), and decoding ZX tapes,
# snapshots and a disk image (bench_zx_decode); prints the figures and
# ratios.
#
#   bench/run.sh [DATA_FOLDER] [EXECUTABLE]
#
# The inputs (2 GB, see bench/engine.sh) are made in DATA_FOLDER (default
# build/bench-data) and never committed: big.bin joins the largest
# executables and libraries found under /usr up to 400 MB.
# The panes are scanned at Tolerance 0 on EXECUTABLE, by default the largest
# ELF file of at most 40 MB under /usr.
set -euo pipefail
source "$(dirname "$0")/lib.sh" "${1:-}"
bench_build

# The engine against strings and cat; it makes the inputs, big.bin among
# them.
bench/engine.sh "$data"

executable=${2:-}
if [ -z "$executable" ]; then
    executable=$(largest_elf_files -size +1M -size -40M | head -n 1 || true)
fi
cat "$data/big.bin" "$executable" > /dev/null # into the page cache

echo
echo "The main window (offscreen): build/bench/bench/bench_pane_scan $data/big.bin $executable 3"
build/bench/bench/bench_pane_scan "$data/big.bin" "$executable" 3 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
# Drop to answer on the three text-dense inputs, where the lists are biggest.
for name in dense.bin data.bin libs.bin; do
    cat "$data/$name" >/dev/null
    build/bench/bench/bench_pane_scan "$data/$name" - 5 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
done

echo
bench/archives.sh "$data"

echo
bench/find.sh "$data"

echo
bench/session.sh "$data"

echo
bench/cli.sh "$data"

echo
bench/wide.sh "$data"

echo
bench/collection.sh "$data"

echo
echo "Decoding ZX images, the thread's processor time: build/bench/bench/bench_zx_decode"
build/bench/bench/bench_zx_decode
