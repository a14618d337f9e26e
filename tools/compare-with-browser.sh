#!/bin/sh
# Draws a page (a file, or an http(s) URL) with render_page and with headless
# Chromium at 320x480, both limited to the fonts the tests use (DejaVu alone),
# and counts the pixels they differ in.
#   tools/compare-with-browser.sh PAGE.html|URL [OUT_DIR] [TOLERANCE]
# Writes OUT_DIR/<name>.ours.png, .browser.png and .diff.png (differences in
# red) and prints "<name> <differing> <total> <percent>%". Needs Debian's
# chromium, which the project does not depend on; BUILD names the build tree
# (build by default), with render_page and page_diff built. With http_proxy
# set, both fetch through that proxy (a stand-in for hosts a page names).
set -eu
page=${1:?usage: compare-with-browser.sh PAGE.html|URL [OUT_DIR] [TOLERANCE]}
out=${2:-/tmp/compare-with-browser}
tolerance=${3:-32}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
mkdir -p "$out"
case "$page" in
  http://*|https://*)
    # Named after the last part of its path ("index" for a folder).
    path=${page#*://}
    path=${path%%[?#]*}
    case "$path" in */*) path=${path#*/} ;; *) path= ;; esac
    case "$path" in ''|*/) path=${path}index.html ;; esac
    name=$(basename "$path" .html)
    name=$(basename "$name" .htm)
    url=$page
    ;;
  *)
    page=$(realpath "$page")
    name=$(basename "$page" .html)
    url="file://$page"
    ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tests' fonts (the build tree's configuration of them), for both drawings.
export FONTCONFIG_FILE="$build/test-fonts/fonts.conf"

"$build/platform/web/render_page" "$page" --png "$out/$name.ours.png" >/dev/null
chromium --headless --no-sandbox --disable-gpu --disable-background-networking --hide-scrollbars \
  ${http_proxy:+--proxy-server="$http_proxy"} \
  --user-data-dir="$work/profile" --window-size=320,480 --screenshot="$out/$name.browser.png" \
  "$url" >/dev/null 2>&1
printf '%s ' "$name"
"$build/platform/web/page_diff" "$out/$name.ours.png" "$out/$name.browser.png" --tolerance "$tolerance" \
  --diff "$out/$name.diff.png"
