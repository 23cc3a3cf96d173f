#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure_packages.sh
source scripts/build.sh
ensure_packages
build_project
cd build
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
# The server tests skip only when the private server could not start: say so.
if [ -f firebird-test-server/unavailable ]; then
    echo "UWAGA: testy z serwerem Firebird pominięte: $(cat firebird-test-server/unavailable)" >&2
fi
exit $status
