#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each from its seed corpus.
#   scripts/fuzz.sh [runs]          deterministic: fixed seed, fixed number of runs per target
#   scripts/fuzz.sh --time <secs>   exploratory: random seed, bounded time per target
# The deterministic form is what the test command runs: the same binary and corpus give the
# same inputs on every machine. Crashes are written to build/fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=runs
amount=${1:-100000}
if [ "${1:-}" = "--time" ]; then mode=time; amount=${2:-60}; fi

mkdir -p build && cmake --preset fuzz >build/fuzz-configure.log 2>&1 || { cat build/fuzz-configure.log; exit 1; }
list=build/fuzz/fuzzers.txt
[ -f "$list" ] || { echo "no fuzz targets"; exit 0; }
targets=$(cut -d'|' -f1 "$list" | tr '\n' ' ')
# shellcheck disable=SC2086
cmake --build --preset fuzz -j "$(nproc)" --target $targets >build/fuzz-build.log 2>&1 ||
  { tail -n 60 build/fuzz-build.log; exit 1; }

status=0
pids=()
names=()
while IFS='|' read -r name corpus dict; do
  [ -n "$name" ] || continue
  work=build/fuzz/corpus/$name
  crashes=build/fuzz/crashes/$name
  rm -rf "$work" "$crashes"
  mkdir -p "$work" "$crashes"
  args=(-rss_limit_mb=2048 -timeout=60 -max_len=65536 -print_final_stats=1
        "-artifact_prefix=$crashes/")
  [ -n "$dict" ] && args+=("-dict=$dict")
  if [ "$mode" = runs ]; then args+=(-seed=1 "-runs=$amount" -max_total_time=150); else args+=("-max_total_time=$amount"); fi
  seeds=()
  [ -n "$corpus" ] && [ -d "$corpus" ] && seeds=("$corpus")
  echo "fuzzing $name ($mode $amount)"
  build/fuzz/bin/"$name" "${args[@]}" "$work" "${seeds[@]}" >build/fuzz/$name.log 2>&1 &
  pids+=($!)
  names+=("$name")
done <"$list"

for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: no crash"
  else
    echo "${names[$i]}: FAILED"
    tail -n 40 "build/fuzz/${names[$i]}.log"
    status=1
  fi
done
exit $status
