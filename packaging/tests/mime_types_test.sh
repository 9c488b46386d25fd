#!/usr/bin/env bash
# The ZX Spectrum types and the desktop entry, registered in a private data
# folder the way the package's triggers register them: each file is known by
# its extension or its signature, and the desktop entry is the application
# for every type.
#
# Usage: mime_types_test.sh PACKAGING_FOLDER
set -euo pipefail

packaging=$1
for tool in update-mime-database update-desktop-database xdg-mime gio; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (see tools/deps.sh)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data/mime/packages" "$work/data/applications" "$work/files" "$work/home" "$work/config"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
cp "$packaging/quelvar-mime.xml" "$work/data/mime/packages/quelvar.xml"
cp "$packaging/quelvar.desktop" "$work/data/applications/"
update-mime-database "$work/data/mime"
update-desktop-database "$work/data/applications"
failures=0
check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: '$2', expected '$3'"
        failures=$((failures + 1))
    else
        echo "ok: $1: $2"
    fi
}

# By extension, in either case, and by signature without one.
printf '\0\0' >"$work/files/game.tap"
printf '\0\0' >"$work/files/GAME.TZX"
printf '\0\0' >"$work/files/disk.trd"
printf '\0\0' >"$work/files/disk.scl"
printf '\0\0' >"$work/files/disk.fdi"
printf '\0\0' >"$work/files/disk.udi"
printf 'ZXTape!\032\001\024\040' >"$work/files/tape-without-extension"
printf 'SINCLAIR\002' >"$work/files/scl-without-extension"
printf 'UDI!\0\0' >"$work/files/udi-without-extension"
# xdg-mime asks the desktop's own tool; GNOME's reads the shared MIME database.
type_of() { XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$work/files/$1"; }
check "game.tap" "$(type_of game.tap)" application/x-zx-tap
check "GAME.TZX" "$(type_of GAME.TZX)" application/x-zx-tzx
check "disk.trd" "$(type_of disk.trd)" application/x-zx-trd
check "disk.scl" "$(type_of disk.scl)" application/x-zx-scl
check "disk.fdi" "$(type_of disk.fdi)" application/x-zx-fdi
check "disk.udi" "$(type_of disk.udi)" application/x-zx-udi
check "TZX signature" "$(type_of tape-without-extension)" application/x-zx-tzx
check "SCL signature" "$(type_of scl-without-extension)" application/x-zx-scl
check "UDI signature" "$(type_of udi-without-extension)" application/x-zx-udi

for type in application/x-zx-tap application/x-zx-tzx application/x-zx-trd application/x-zx-scl \
    application/x-zx-fdi application/x-zx-udi; do
    check "default for $type" "$(xdg-mime query default "$type")" quelvar.desktop
done
# Offered for any file, though not made the default for it.
grep -qx 'application/octet-stream=.*quelvar\.desktop;.*' "$work/data/applications/mimeinfo.cache" &&
    echo "ok: offered for application/octet-stream" ||
    { echo "FAIL: not offered for application/octet-stream"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ]
