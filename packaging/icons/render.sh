#!/usr/bin/env bash
# Renders the PNG sizes of the application icon from quelvar.svg. The PNGs
# are committed, so building never needs this; run it after editing the SVG.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" quelvar.svg --output "quelvar-$size.png"
done
