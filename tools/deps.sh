#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# skipping the apt calls when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libre2-dev
    libgtest-dev libbenchmark-dev
    libarchive-dev zlib1g-dev libpng-dev
    zip unzip p7zip-full gzip bzip2 xz-utils zstd cpio genisoimage
    fonts-dejavu-core
    xvfb xauth xdotool x11-utils
    parallel binutils
    zmakebas pasmo opense-basic
    dpkg-dev file fakeroot desktop-file-utils lintian
    appstream shared-mime-info xdg-utils libglib2.0-bin man-db groff-base
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
