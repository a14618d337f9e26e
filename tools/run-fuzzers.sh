#!/usr/bin/env bash
# Builds every registered libFuzzer target with clang (address and undefined
# behaviour sanitizers) and runs each for SECONDS.
#
#   tools/run-fuzzers.sh SECONDS [NAME]    NAME: run only fuzzers whose name contains it
#
# FUZZ_BUILD (default build-clang-asan) is the build folder, shared with
# `make test-clang-asan`; FUZZ_JOBS fuzzers run side by side (default 1),
# BUILD_JOBS compile jobs (default: all cores).
# A fuzzer's finds stay in <build>/fuzz/<name>/corpus for the next run; a
# crashing input is saved beside it as crash-*, and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: tools/run-fuzzers.sh SECONDS [NAME]}
only=${2:-}
build=${FUZZ_BUILD:-build-clang-asan}
jobs=${FUZZ_JOBS:-1}
generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

if [ ! -f "$build/CMakeCache.txt" ]; then
  lld=$(command -v ld.lld || true)
  # As `make test-clang-asan` configures it: the two share the folder.
  CC=clang CXX=clang++ cmake -S . -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DBOWLING_SANITIZE=ON -DBOWLING_FUZZ=ON -DBOWLING_MEMTRACK=OFF -DBOWLING_BENCHMARKS=OFF -DBOWLING_SLOW_TESTS=OFF \
    -DBOWLING_TEST_PER_PROGRAM=ON \
    -DCMAKE_UNITY_BUILD=ON ${lld:+-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld}
fi
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target fuzzers

# The GL driver renders on the calling thread (no worker threads under the sanitizers).
export LP_NUM_THREADS=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# What system libraries keep for the process until their own clean-up is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp}

run_one() {
  local name=$1 exe=$2 maxlen=$3 dirs=$4
  local work=$build/fuzz/$name
  mkdir -p "$work/corpus"
  # shellcheck disable=SC2086  # the corpus folders are separate words
  if "$exe" -max_total_time="$seconds" -max_len="$maxlen" -timeout=25 -rss_limit_mb=4096 \
       -artifact_prefix="$work/" -print_final_stats=1 $dirs >"$work/last-run.log" 2>&1; then
    echo "ok      $name ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/last-run.log" | grep -o '[0-9]*$') runs)"
  else
    echo "FAILED  $name: see $work/last-run.log"
    tail -n 60 "$work/last-run.log"
    return 1
  fi
}

failed=0
running=0
while IFS='|' read -r name exe maxlen dirs; do
  [ -n "$name" ] || continue
  [[ -z "$only" || "$name" == *"$only"* ]] || continue
  run_one "$name" "$exe" "$maxlen" "$dirs" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done <"$build/fuzzers.txt"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
