#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program: ./run.sh [project.tavrin]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# No cd: a relative project name is the caller's, in the caller's folder.
source "$here/scripts/ensure_packages.sh"
source "$here/scripts/build.sh"
ensure_packages
build_project
# The window needs a display; without one Qt would abort with a less helpful message.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "obroty: no display (DISPLAY and WAYLAND_DISPLAY are unset): the window cannot be shown." >&2
    echo "Start it on a desktop, under xvfb-run, or use build/src/cli/obroty-cli." >&2
    exit 1
fi
exec "$here/build/src/app/obroty" "$@"
