#!/usr/bin/env bash
# Fails when any of the given programs loads the display, GL, sound or drawing
# libraries: the libraries they test must build and run without them.
set -euo pipefail
status=0
for exe in "$@"; do
  if ! deps=$(ldd "$exe"); then
    echo "ldd failed on $exe" >&2
    exit 1
  fi
  if found=$(grep -Ei 'lib(SDL2|EGL|GLESv1_CM|GL|openal|cairo)[-.]' <<<"$deps"); then
    echo "$exe loads:" >&2
    echo "$found" >&2
    status=1
  fi
done
exit $status
