#!/bin/sh
# Draws a page with render_page and with headless Chromium at 320x480, both
# limited to the fonts the tests use (DejaVu alone), and counts the pixels
# they differ in.
#   tools/compare-with-browser.sh PAGE.html [OUT_DIR] [TOLERANCE]
# Writes OUT_DIR/<name>.ours.png, .browser.png and .diff.png (differences in
# red) and prints "<name> <differing> <total> <percent>%". Needs Debian's
# chromium, which the project does not depend on; BUILD names the build tree
# (build by default), with render_page and page_diff built.
set -eu
page=${1:?usage: compare-with-browser.sh PAGE.html [OUT_DIR] [TOLERANCE]}
out=${2:-/tmp/compare-with-browser}
tolerance=${3:-32}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
mkdir -p "$out"
page=$(realpath "$page")
name=$(basename "$page" .html)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tests' fonts (the build tree's configuration of them), for both drawings.
export FONTCONFIG_FILE="$build/test-fonts/fonts.conf"

"$build/platform/web/render_page" "$page" --png "$out/$name.ours.png" >/dev/null
chromium --headless --no-sandbox --disable-gpu --disable-background-networking --hide-scrollbars \
  --user-data-dir="$work/profile" --window-size=320,480 --screenshot="$out/$name.browser.png" \
  "file://$page" >/dev/null 2>&1
printf '%s ' "$name"
"$build/platform/web/page_diff" "$out/$name.ours.png" "$out/$name.browser.png" --tolerance "$tolerance" \
  --diff "$out/$name.diff.png"
