#!/bin/sh
# Runs the screenshot program on a private X server; skips (77) where there is none.
command -v xvfb-run >/dev/null 2>&1 || { echo "SKIPPED: xvfb-run not installed, no screenshot"; exit 77; }
command -v xauth >/dev/null 2>&1 || { echo "SKIPPED: xauth not installed, no screenshot"; exit 77; }
mkdir -p "$(dirname "$2")"
rm -f "$2"
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1280x1024x24" "$1" "$2"
