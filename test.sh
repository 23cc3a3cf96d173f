#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure_packages.sh
source scripts/build.sh
ensure_packages
build_project
cd build
ctest --output-on-failure -j "$(nproc)" "$@"
