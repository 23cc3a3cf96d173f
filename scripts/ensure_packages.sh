#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running need, skipping
# what is already there. Sourced by run.sh and test.sh.
set -euo pipefail

obroty_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    firebird3.0-server-core libfbclient2 firebird-dev firebird3.0-utils
    firebird3.0-server
    qt6-svg-dev xvfb
    fonts-dejavu-core fonts-dejavu-extra
    desktop-file-utils
    qt6-translations-l10n
)

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "${obroty_packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    # The server package would start the machine's Firebird service; the tests
    # run a private server of their own. A policy that denies service starts
    # is in force while installing (unless the machine already has one).
    local policy=/usr/sbin/policy-rc.d
    local own_policy=
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
        "${sudo[@]}" chmod 0755 "$policy"
        own_policy=1
    fi
    local status=0
    "${sudo[@]}" apt-get update -qq &&
        "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
    if [ -n "$own_policy" ]; then
        "${sudo[@]}" rm -f "$policy"
    fi
    return $status
}
