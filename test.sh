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
# What an earlier run left says nothing about this one.
rm -f firebird-test-server/unavailable firebird-distribution-server/unavailable
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
# The server tests skip only when the private server could not start: that
# fails the run, as the packages above provide the server.
if [ -f firebird-test-server/unavailable ]; then
    echo "BŁĄD: testy z serwerem Firebird pominięte: $(cat firebird-test-server/unavailable)" >&2
    status=1
fi
if [ -f firebird-distribution-server/unavailable ]; then
    echo "UWAGA: testy z serwerem Firebird bez serwera dystrybucji obok: $(cat firebird-distribution-server/unavailable)" >&2
fi
exit $status
