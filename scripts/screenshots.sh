#!/usr/bin/env bash
# Makes the README's pictures of the main window (docs/obroty.png) and of the
# control-points dialog (docs/control_points.png) again, on a private Xvfb
# display with a scratch home, so nothing of the user's settings or recent
# projects shows or changes:
#   scripts/screenshots.sh [build folder]        (default: ./build)
# Needs Xvfb (package xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

cmake --build "$build" --target main_window_grab control_points_grab demo_project

work="$(mktemp -d /tmp/obroty-XXXXXX)"
xvfb_pid=
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The first free display from :90 on.
display=90
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
done
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

# The main window on a small project, its boxes filled through "Z punktów…"
# with the fit of the example file.
mkdir -p "$HOME/Projekty"
project="$HOME/Projekty/zakład.tavrin"
"$build/tests/app/demo_project" "$project"
"$build/tests/app/main_window_grab" "$project" "$root/docs/punkty_przyklad.txt" \
    "$root/docs/obroty.png"

# The dialog with the fit of the example file.
"$build/tests/app/control_points_grab" "$root/docs/punkty_przyklad.txt" \
    "$root/docs/control_points.png"
echo "docs/obroty.png and docs/control_points.png written"
