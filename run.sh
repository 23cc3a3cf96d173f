#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: ./run.sh [project.tavrin]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
source scripts/ensure_packages.sh
source scripts/build.sh
ensure_packages
build_project
exec "$here/build/src/cli/obroty-cli" --help
