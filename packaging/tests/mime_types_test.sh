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
for name in game.tap GAME.TZX disk.trd disk.scl disk.fdi disk.udi tape.pzx SNAP.Z80 snap.sna snap.szx play.rzx \
    plus3.dsk GAME.\$B code.\$c other.\$# cart.mdr DISK.TD0; do
    printf '\0\0' >"$work/files/$name"
done
printf 'ZXTape!\032\001\024\040' >"$work/files/tape-without-extension"
printf 'SINCLAIR\002' >"$work/files/scl-without-extension"
printf 'UDI!\0\0' >"$work/files/udi-without-extension"
printf 'PZXT\002\0\0\0\001\0' >"$work/files/pzx-without-extension"
printf 'ZXST\001\004\002\0' >"$work/files/szx-without-extension"
printf 'RZX!\0\015\0\0\0\0' >"$work/files/rzx-without-extension"
printf 'MV - CPCEMU Disk-File\r\nDisk-Info\r\n' >"$work/files/dsk-without-extension"
printf 'EXTENDED CPC DSK File\r\nDisk-Info\r\n' >"$work/files/edsk-without-extension"
printf 'TD\0\0\025\0\003\0\0\001\0\0' >"$work/files/td0-without-extension"
printf 'td\0\0\041\0\003\0\0\002\0\0' >"$work/files/packed-td0-without-extension"
# The same three bytes, but a sides byte that no Teledisk image has.
printf 'TD\0\0\025\0\003\0\0\007\0\0' >"$work/files/not-td0"
# xdg-mime asks the desktop's own tool; GNOME's reads the shared MIME database.
type_of() { XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$work/files/$1"; }
while read -r name type; do
    check "$name" "$(type_of "$name")" "application/$type"
done <<'TYPES'
game.tap x-zx-tap
GAME.TZX x-zx-tzx
disk.trd x-zx-trd
disk.scl x-zx-scl
disk.fdi x-zx-fdi
disk.udi x-zx-udi
tape.pzx x-zx-pzx
SNAP.Z80 x-zx-z80
snap.sna x-zx-sna
snap.szx x-zx-szx
play.rzx x-zx-rzx
plus3.dsk x-zx-dsk
GAME.$B x-zx-hobeta
code.$c x-zx-hobeta
other.$# x-zx-hobeta
cart.mdr x-zx-mdr
DISK.TD0 x-zx-td0
tape-without-extension x-zx-tzx
scl-without-extension x-zx-scl
udi-without-extension x-zx-udi
pzx-without-extension x-zx-pzx
szx-without-extension x-zx-szx
rzx-without-extension x-zx-rzx
dsk-without-extension x-zx-dsk
edsk-without-extension x-zx-dsk
td0-without-extension x-zx-td0
packed-td0-without-extension x-zx-td0
not-td0 octet-stream
TYPES

for type in tap tzx trd scl fdi udi pzx z80 sna szx rzx dsk hobeta mdr td0; do
    check "default for application/x-zx-$type" "$(xdg-mime query default "application/x-zx-$type")" quelvar.desktop
done
# Offered for any file, though not made the default for it.
grep -qx 'application/octet-stream=.*quelvar\.desktop;.*' "$work/data/applications/mimeinfo.cache" &&
    echo "ok: offered for application/octet-stream" ||
    { echo "FAIL: not offered for application/octet-stream"; failures=$((failures + 1)); }

# Another machine's disks are ".dsk" files too. Where another type claims
# the extension, a +3 disk is still known by its signature, and the other
# type keeps the rest.
cat >"$work/data/mime/packages/other.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="application/x-other-disk">
    <comment>Another machine's disk image</comment>
    <glob pattern="*.dsk"/>
  </mime-type>
</mime-info>
XML
update-mime-database "$work/data/mime"
printf 'EXTENDED CPC DSK File\r\nDisk-Info\r\n' >"$work/files/signed.dsk"
check "plus3.dsk beside another *.dsk type" "$(type_of plus3.dsk)" application/x-other-disk
check "signed.dsk beside another *.dsk type" "$(type_of signed.dsk)" application/x-zx-dsk

[ "$failures" -eq 0 ]
