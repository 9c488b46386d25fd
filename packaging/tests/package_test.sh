#!/usr/bin/env bash
# Builds the Debian package, has lintian check it (any error fails the
# test; warnings are shown), installs it with apt-get, checks that the
# desktop knows the ZX Spectrum file types and offers the program for them,
# lists a file with quelvar --print, starts the installed program under Xvfb,
# waits for its window "Quelvar", closes it through File > Exit and removes
# the package again, whichever way the test ends.
#
# Usage: package_test.sh <build folder> <cpack program>
# Exits with 77 (skipped) without root rights or passwordless sudo, and when
# a quelvar package is installed already, which the test would replace.
set -euo pipefail

build_dir=$1
cpack=$2
# A sanitizer build packs its programs unstripped, so that its reports stay
# readable: lintian's error about that is expected there.
build_kind=${3:-release}
readonly SKIP=77
readonly PACKAGE=quelvar

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        as_root=(sudo -n)
    else
        echo "SKIP: installing a package needs root or passwordless sudo"
        exit $SKIP
    fi
fi

for tool in Xvfb xdotool xprop flock dpkg-shlibdeps xdg-mime gio appstreamcli man lintian; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/deps.sh installs it)"
done

# The package database is one for the whole machine, so test runs from
# different build folders take turns through a lock of a fixed name.
exec 9>>/tmp/quelvar-package-test.lock
flock -w 240 9 || fail "another package test held the lock for 4 minutes"

if dpkg-query -W -f='${Status}' "$PACKAGE" 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIP: $PACKAGE is installed on this machine already; not replacing it"
    exit $SKIP
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/quelvar-package-test.XXXXXX")
# apt reads the local .deb as its unprivileged user.
chmod 755 "$work"
installed=0
app_pid=
xvfb_pid=

apt() {
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        timeout 150 apt-get -o DPkg::Lock::Timeout=120 "$@"
}

cleanup() {
    status=$?
    set +e
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    if [ "$installed" = 1 ]; then
        apt remove -y "$PACKAGE" >/dev/null || echo "could not remove $PACKAGE" >&2
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

echo "== cpack -G DEB"
(cd "$work" && timeout 300 "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out") \
    || fail "cpack failed"
debs=("$work"/out/"$PACKAGE"_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one $PACKAGE .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Worked out by dpkg-shlibdeps from the program's libraries, not listed by hand.
grep -q 'libqt6widgets6' <<<"$depends" || fail "Depends lacks the Qt Widgets library"
grep -q 'libc6' <<<"$depends" || fail "Depends lacks the C library"

echo "== lintian"
# Errors fail; warnings and the rest are shown for whoever reads the log.
suppress=()
[ "$build_kind" = sanitized ] && suppress=(--suppress-tags unstripped-binary-or-object)
lintian --fail-on error --display-info "${suppress[@]}" "$deb" || fail "lintian found errors in the package"

echo "== apt-get install"
installed=1
apt install -y --no-install-recommends "$deb" || fail "apt-get install failed"

expected=(
    /usr/bin/quelvar
    /usr/libexec/quelvar/quelvar
    /usr/share/applications/quelvar.desktop
    /usr/share/mime/packages/quelvar.xml
    /usr/share/metainfo/invalid.quelvar.Quelvar.metainfo.xml
    /usr/share/man/man1/quelvar.1.gz
    /usr/share/doc/quelvar/copyright
    /usr/share/doc/quelvar/changelog.gz
    /usr/share/icons/hicolor/scalable/apps/quelvar.svg
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quelvar.png")
done
listed=$(dpkg -L "$PACKAGE")
for file in "${expected[@]}"; do
    grep -qx "$file" <<<"$listed" && [ -f "$file" ] || fail "$file is not installed by the package"
done
[ -x /usr/bin/quelvar ] || fail "/usr/bin/quelvar is not executable"

echo "== file types and the desktop entry"
# Only what the system holds counts: a private home with nothing in it.
mkdir -p "$work/home" "$work/files"
printf 'ZXTape!\032\001\024' >"$work/files/game.tzx"
printf 'ZXTape!\032\001\024' >"$work/files/tape"
as_user() { env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" "$@"; }
# xdg-mime asks the desktop's own tool; GNOME's reads the shared MIME database.
for file in game.tzx tape; do
    type=$(as_user env XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$work/files/$file")
    echo "$file: $type"
    [ "$type" = application/x-zx-tzx ] || fail "xdg-mime calls $file '$type', not application/x-zx-tzx"
done
default=$(as_user xdg-mime query default application/x-zx-tzx)
echo "default for application/x-zx-tzx: $default"
[ "$default" = quelvar.desktop ] || fail "the desktop entry is not offered for .tzx files"
grep -q '^application/x-zx-tzx=.*quelvar\.desktop' /usr/share/applications/mimeinfo.cache ||
    fail "mimeinfo.cache does not list the desktop entry for application/x-zx-tzx"
appstreamcli validate --no-net /usr/share/metainfo/invalid.quelvar.Quelvar.metainfo.xml >/dev/null ||
    fail "the installed metainfo file does not validate"
[ "$(man -w quelvar)" = /usr/share/man/man1/quelvar.1.gz ] || fail "man does not find quelvar(1)"

echo "== quelvar --print without a display"
printf '\0Cracked by Somebody\0' >"$work/files/GAME.TAP"
listed=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/quelvar --print --credits "$work/files/GAME.TAP")
[ "$listed" = "Cracked by Somebody" ] || fail "quelvar --print listed '$listed'"

echo "== start under Xvfb"
exec 3>"$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb named no display"
export DISPLAY=":$(cat "$work/display")"
# The server names its display once it listens; it must also answer before
# the program starts, or a slow start reads as the program's failure.
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb ended after naming $DISPLAY"; }
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { cat "$work/xvfb.log" >&2; fail "Xvfb does not answer on $DISPLAY"; }
mkdir -m 700 "$work/runtime"
start_program() {
    (cd "$work" && exec env QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" /usr/bin/quelvar) \
        >"$work/app.log" 2>&1 &
    app_pid=$!
}
start_program

show_log() {
    echo "--- program output:" >&2
    cat "$work/app.log" >&2
    echo "--- Xvfb on $DISPLAY ($(kill -0 "$xvfb_pid" 2>/dev/null && echo running || echo ended)):" >&2
    cat "$work/xvfb.log" >&2
}

window=
restarted=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^Quelvar$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    if ! kill -0 "$app_pid" 2>/dev/null; then
        # A server that has just answered xdpyinfo has once refused the
        # program's first connection on a loaded machine: the server's
        # failure, not the program's, so the program gets one more start.
        if [ -z "$restarted" ] && grep -q "could not connect to display" "$work/app.log"; then
            restarted=1
            sleep 1
            start_program
            continue
        fi
        show_log
        fail "the program ended before showing its window"
    fi
    sleep 0.1
done
[ -n "$window" ] || { show_log; fail "no window captioned \"Quelvar\" appeared within 30 s"; }
echo "window $window: $(xprop -id "$window" WM_NAME)"
# The program's own icon comes in sizes, such as 22 pixels, that no default has.
icon=$(xprop -id "$window" _NET_WM_ICON)
for size in 16 22 48 128; do
    grep -q "Icon ($size x $size)" <<<"$icon" || fail "the window icon lacks the $size pixel picture"
done

echo "== close through File > Exit"
xdotool windowfocus --sync "$window"
for _ in 1 2 3; do
    xdotool key alt+f
    sleep 1
    xdotool key x
    for _ in $(seq 50); do
        kill -0 "$app_pid" 2>/dev/null || break 2
        sleep 0.1
    done
    xdotool key Escape Escape
done
kill -0 "$app_pid" 2>/dev/null && { show_log; fail "File > Exit did not end the program"; }
app_status=0
wait "$app_pid" || app_status=$?
app_pid=
[ "$app_status" -eq 0 ] || { show_log; fail "the program exited with status $app_status"; }

echo "== apt-get remove"
apt remove -y "$PACKAGE" || fail "apt-get remove failed"
installed=0
[ ! -e /usr/bin/quelvar ] || fail "/usr/bin/quelvar is still there after removing the package"
echo "PASS"
