#!/usr/bin/env bash
# Starts the game windowed when a display is there; otherwise it plays its demo
# game headless and says where the frames and the sound went.
set -euo pipefail
build=${1:-build}
exe="$build/app/bowling"
if [ ! -x "$exe" ]; then echo "bowling is not built yet ($exe)"; exit 1; fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Display found: running bowling in a window."
  exec "$exe"
else
  echo "No display: bowling plays its demo game headless."
  exec "$exe" --headless --demo "${@:2}"
fi
