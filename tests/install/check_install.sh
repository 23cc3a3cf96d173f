#!/usr/bin/env bash
# Installs the built program into a scratch root, builds the Debian package and
# unpacks it into another: both must hold the programs, the desktop entry (which
# desktop-file-validate accepts), the icon and the MIME type of project files.
set -euo pipefail
build="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

expected=(
    usr/bin/obroty
    usr/bin/obroty-cli
    usr/share/applications/obroty.desktop
    usr/share/icons/hicolor/scalable/apps/obroty.svg
    usr/share/mime/packages/obroty-tavrin.xml
)

check_root() {
    local root="$1" file
    for file in "${expected[@]}"; do
        [ -f "$root/$file" ] || { echo "missing in $root: $file" >&2; exit 1; }
    done
    [ -x "$root/usr/bin/obroty" ] && [ -x "$root/usr/bin/obroty-cli" ]
    desktop-file-validate "$root/usr/share/applications/obroty.desktop"
    grep -qx 'Exec=obroty %f' "$root/usr/share/applications/obroty.desktop"
    grep -q 'glob pattern="\*.tavrin"' "$root/usr/share/mime/packages/obroty-tavrin.xml"
}

DESTDIR="$scratch/installed" cmake --install "$build" --prefix /usr >/dev/null
check_root "$scratch/installed"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
deb=("$scratch"/package/obroty_*.deb)
dpkg-deb -f "${deb[0]}" Depends | grep -q 'libfbclient2'
dpkg-deb -f "${deb[0]}" Depends | grep -q 'libqt6widgets6'
dpkg -x "${deb[0]}" "$scratch/unpacked"
check_root "$scratch/unpacked"
echo "installed and packaged: ${#expected[@]} files in place"
