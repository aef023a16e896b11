#!/usr/bin/env bash
# Configuration update benchmark (not a test). On generated projects of 10,000 and 100,000 elements
# (ten IFC+SG groups of ten definitions each, own values on every element), measures the whole update
# run by Dovrane in the pelmora host: the time of a session that loads the project and updates it, less
# that of a session that only loads it, per element; and the peak memory of the update session against
# that of the loading session. Targets: time per element at 100,000 <= 1.5 x that at 10,000; peak
# memory <= 3 x that of the loaded project.
#
#   bench/config/run.sh [--runs N] [--build DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs=3
build="$root/build/default"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
out="$root/bench/out/config"
mkdir -p "$out"

echo "== building pelmora and Dovrane in $build"
if [ "$build" = "$root/build/default" ]; then cmake --preset default >/dev/null; fi
cmake --build "$build" -j3 --target pelmora Dovrane >/dev/null

# One session: prints "seconds peak-KiB".
session() {
  local dir=$1 script=$2
  rm -rf "$dir/data"
  /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$build/bin/pelmora" --project "$dir/project.json" \
    --addon "$build/bundles/Dovrane.bundle" --data-dir "$dir/data" --var CONFIG="$dir/config.xml" \
    --script "$dir/$script" >"$dir/transcript.txt"
  grep -q 'Alert -3 "Import Successful"' "$dir/transcript.txt" || [ "$script" = load.script ] ||
    { echo "the update did not succeed:"; tail -20 "$dir/transcript.txt"; exit 1; }
  cat "$dir/time.txt"
}

declare -A per
for n in 10000 100000; do
  dir="$out/$n"
  python3 "$here/gen_project.py" "$n" "$dir"
  best_update=""; best_load=""; peak_update=0; peak_load=0
  for ((r = 1; r <= runs; r++)); do
    read -r lt lm < <(session "$dir" load.script)
    read -r ut um < <(session "$dir" update.script)
    echo "   $n elements, run $r: load ${lt}s ${lm} KiB, load+update ${ut}s ${um} KiB"
    if [ -z "$best_load" ] || (($(echo "$lt < $best_load" | bc -l))); then best_load=$lt; fi
    if [ -z "$best_update" ] || (($(echo "$ut < $best_update" | bc -l))); then best_update=$ut; fi
    ((lm > peak_load)) && peak_load=$lm
    ((um > peak_update)) && peak_update=$um
  done
  update=$(echo "$best_update - $best_load" | bc -l)
  per[$n]=$(echo "$update * 1000000 / $n" | bc -l)
  printf '== %s elements: update %.2f s (fastest runs), %.1f us per element; peak %d KiB against %d KiB loaded (%.2f x)\n' \
    "$n" "$update" "${per[$n]}" "$peak_update" "$peak_load" "$(echo "$peak_update / $peak_load" | bc -l)"
done
printf '== time per element at 100,000 / at 10,000: %.2f (target <= 1.5)\n' "$(echo "${per[100000]} / ${per[10000]}" | bc -l)"
