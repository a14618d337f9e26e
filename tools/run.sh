#!/usr/bin/env bash
# Starts the game windowed when a display is there, headless otherwise.
set -euo pipefail
build=${1:-build}
exe="$build/app/bowling"
if [ ! -x "$exe" ]; then echo "bowling is not built yet ($exe)"; exit 1; fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Display found: running bowling in a window."
  exec "$exe"
else
  echo "No display: running bowling headless (frames go to frames/)."
  mkdir -p frames
  exec "$exe" --headless --frames-dir frames "${@:2}"
fi
