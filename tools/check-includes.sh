#!/usr/bin/env bash
# Checks that each source compiles on its own, as a build without unity
# compiles it: every source a unity unit of the configured tree BUILD compiles
# after another one gets a syntax-only compile of its own, with clang and its
# unit's flags (see tools/check-includes.cmake). Fails when any source does
# not compile, naming each. Only configuring is needed, not a build; sources
# checked before are checked again only when they or their headers change.
#
#   tools/check-includes.sh BUILD [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/check-includes.sh BUILD [JOBS]}
jobs=${2:-$(nproc)}
cmake -DBUILD="$build" -P tools/check-includes.cmake
ninja -C "$build" -f check-includes.ninja -k 0 -j "$jobs"
