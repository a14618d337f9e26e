#!/usr/bin/env bash
# The share of each folder's functions that the fuzzers reach together, from
# clang's source-based coverage: builds every fuzzer in a coverage tree, runs
# each once over its corpus (its seeds, its working corpus and the finds kept
# by `tools/run-fuzzers.sh`) and counts, per folder, the functions of its
# libraries run at least once. Test and fuzzer sources are not counted.
#
#   tools/fuzz-coverage.sh [FOLDER...]     default: ads/kite ads/lumen webhost ads/rotor
#
# COV_BUILD (default build-cov) is the coverage tree, configured here when
# missing; FUZZ_BUILD (default build-clang-asan) the tree whose finds join the
# corpus; FUZZ_JOBS fuzzers run side by side (default 1), BUILD_JOBS compile
# jobs (default: all cores). Profiles and the full report stay in
# <COV_BUILD>/fuzz-coverage/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(ads/kite ads/lumen webhost ads/rotor)
build=${COV_BUILD:-build-cov}
finds=${FUZZ_BUILD:-build-clang-asan}
profdata=$(command -v llvm-profdata || command -v llvm-profdata-14)
cov=$(command -v llvm-cov || command -v llvm-cov-14)
generator=$(command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

if [ ! -f "$build/CMakeCache.txt" ]; then
  lld=$(command -v ld.lld || true)
  # The fuzz tree's settings, without optimisation or debug tables, plus coverage.
  CC=clang CXX=clang++ cmake -S . -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-g0 -DCMAKE_CXX_FLAGS_DEBUG=-g0 \
    "-DCMAKE_C_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
    -DBOWLING_FUZZ=ON -DBOWLING_MEMTRACK=OFF -DBOWLING_BENCHMARKS=OFF -DBOWLING_SLOW_TESTS=OFF \
    -DBOWLING_TEST_PER_PROGRAM=ON -DCMAKE_UNITY_BUILD=ON \
    "-DCMAKE_EXE_LINKER_FLAGS=${lld:+-fuse-ld=lld} -no-pie -fprofile-instr-generate" \
    "-DCMAKE_SHARED_LINKER_FLAGS=${lld:+-fuse-ld=lld}"
fi
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" --target fuzzers

out=$build/fuzz-coverage
rm -rf "$out"
mkdir -p "$out/profiles" "$out/tmp"
export LP_NUM_THREADS=0
# Leaks and slow inputs are the fuzz runs' business; here each input runs once.
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1
run_one() {
  local name=$1 exe=$2 maxlen=$3
  shift 3
  # A crash loses that fuzzer's profile only; the figures say so by being lower.
  if ! LLVM_PROFILE_FILE="$root/$out/profiles/$name.profraw" TMPDIR="$root/$out/tmp" \
       "$exe" -runs=0 -max_len="$maxlen" -timeout=60 -rss_limit_mb=4096 -artifact_prefix="$out/$name-" "$@" \
       >"$out/$name.log" 2>&1; then
    echo "FAILED  $name: see $out/$name.log"
  fi
}
objects=()
running=0
while IFS='|' read -r name exe maxlen dirs; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2206  # the corpus folders are separate words
  corpora=($dirs)
  [ -d "$finds/fuzz/$name/corpus" ] && corpora+=("$finds/fuzz/$name/corpus")
  run_one "$name" "$exe" "$maxlen" "${corpora[@]}" &
  objects+=(-object "$exe")
  running=$((running + 1))
  if [ "$running" -ge "${FUZZ_JOBS:-1}" ]; then
    wait -n
    running=$((running - 1))
  fi
done <"$build/fuzzers.txt"
wait
rm -rf "$out/tmp"
"$profdata" merge -sparse "$out"/profiles/*.profraw -o "$out/all.profdata"

# Each folder's own libraries count every function of the folder, reached or
# not: their object files (llvm-cov misreads some of the archives).
for folder in "${folders[@]}"; do
  for lib in "$build/$folder"/lib*.a; do
    target=$(basename "$lib" .a)
    while IFS= read -r o; do objects+=(-object "$o"); done \
      < <(find "$build/$folder/CMakeFiles/${target#lib}.dir" -name '*.o')
  done
done
# The first -object is given without the flag. llvm-cov warns of "mismatched
# data" for the functions a unit declares but never uses; where another unit
# uses them, that one counts.
"$cov" report "${objects[@]:1}" -instr-profile="$out/all.profdata" \
  -ignore-filename-regex='/(fuzz|tests?)/' >"$out/report.txt"
"$cov" export -format=lcov -summary-only "${objects[@]:1}" -instr-profile="$out/all.profdata" \
  -ignore-filename-regex='/(fuzz|tests?)/' >"$out/summary.lcov"

printf '%-12s %9s %9s %7s\n' folder reached functions share
for folder in "${folders[@]}"; do
  awk -F: -v prefix="$root/$folder/" -v name="$folder" '
    $1 == "SF" { ours = index($2, prefix) == 1 }
    ours && $1 == "FNF" { total += $2 }
    ours && $1 == "FNH" { reached += $2 }
    END { printf "%-12s %9d %9d %6.1f%%\n", name, reached, total, total ? 100 * reached / total : 0 }
  ' "$out/summary.lcov"
done
