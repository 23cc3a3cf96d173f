#!/usr/bin/env bash
# Makes the README's pictures again: the main window (docs/obroty.png), the
# control-points dialog (docs/control_points.png), the preview's picture
# (docs/preview.png) and the main window with the preview beside it
# (docs/preview_window.png), on private Xvfb displays with a scratch home, so
# nothing of the user's settings or recent projects shows or changes:
#   scripts/screenshots.sh [build folder]        (default: ./build)
# Needs Xvfb (package xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"

cmake --build "$build" --target obroty-cli main_window_grab control_points_grab \
    preview_screenshot demo_project

work="$(mktemp -d /tmp/obroty-XXXXXX)"
xvfb_pid=
stop_display() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}
cleanup() {
    stop_display
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a private Xvfb display of the given size (WxH) on the first free
# number from :90 on and points DISPLAY at it.
start_display() {
    local display=90
    while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 "$1x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$display" ] && break
        sleep 0.1
    done
    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME/Projekty"
project="$HOME/Projekty/zakład.tavrin"
"$build/tests/app/demo_project" "$project"

start_display 1280x800
# The main window on a small project, its boxes filled through "Z punktów…"
# with the fit of the example file.
"$build/tests/app/main_window_grab" "$project" "$root/docs/punkty_przyklad.txt" \
    "$root/docs/obroty.png"
# The dialog with the fit of the example file.
"$build/tests/app/control_points_grab" "$root/docs/punkty_przyklad.txt" \
    "$root/docs/control_points.png"
stop_display

# The preview of a shift by 120 m, -40 m and a 30° turn, as a file and beside
# the main window.
"$build/src/cli/obroty-cli" --plot "$root/docs/preview.png" --dx 120 --dy -40 --angle 30 \
    "$project"
start_display 1720x690
"$build/tests/app/preview_screenshot" "$project" "$root/docs/preview_window.png"
stop_display
echo "docs/obroty.png, docs/control_points.png, docs/preview.png and docs/preview_window.png written"
