#!/usr/bin/env bash
# Configures (once) and builds the project into ./build. Sourced by run.sh and test.sh.
set -euo pipefail

build_project() {
    local root
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    if [ ! -f "$root/build/CMakeCache.txt" ]; then
        cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    fi
    cmake --build "$root/build" -j "$(nproc)"
}
