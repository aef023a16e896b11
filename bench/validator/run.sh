#!/usr/bin/env bash
# Validation benchmark (not a test). On the generated IFC4 model of 100,000 walls (bench/ifc) with a
# mapping workbook that requires the walls' property set, measures the validation phases after the
# export (workbook, IFC reading and checks, result file) against our reader's own open-and-walk time
# of the same file (both including the release of the parsed file, which a run pays too). Targets: phases <= 1.2 x open-and-walk; peak memory <= 3 x the file size.
#
#   bench/validator/run.sh [--walls N] [--runs N] [--build DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
walls=100000
runs=3
build="$root/build/bench-validator"
while [ $# -gt 0 ]; do
  case "$1" in
    --walls) walls="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--walls N] [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
out="$root/bench/out/validator"
mkdir -p "$out"

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j3 --target ifc_bench_gen ifc_bench_walk validator_bench_phases mapping_xlsx >/dev/null
bin="$build/bin"
tool=$(find "$build" -name mapping_xlsx -type f -perm -u+x | head -1)

model="$out/walls.ifc"
mapping="$out/mapping.xlsx"
result="$out/SentrelResult.csv"
echo "== generating $walls walls and the mapping workbook"
"$bin/ifc_bench_gen" "$model" "$walls"
"$tool" "$here/mapping.txt" "$mapping"
size=$(stat -c %s "$model")
printf '   %s: %.1f MB\n' "$model" "$(echo "$size / 1000000" | bc -l)"

# measure <name> <key> <command...>: sets secs (the seconds the program reports after <key>) and
# peak (max RSS in KB).
measure() {
  local name="$1" key="$2"; shift 2
  local tfile="$out/$name.time" ofile="$out/$name.out"
  /usr/bin/time -v -o "$tfile" "$@" >"$ofile" 2>&1 || { echo "$name failed:"; cat "$ofile"; return 1; }
  secs=$(grep -oE "$key [0-9.]+" "$ofile" | head -1 | awk '{print $2}')
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tfile")
}
best() { # best <runs> <name> <key> <command...>: the fastest of several runs, the highest peak
  local n="$1" name="$2" key="$3"; shift 3
  local bs="" bp=0
  for _ in $(seq "$n"); do
    measure "$name" "$key" "$@"
    if [ -z "$bs" ] || (( $(echo "$secs < $bs" | bc -l) )); then bs=$secs; fi
    (( peak > bp )) && bp=$peak
  done
  secs=$bs; peak=$bp
}

echo "== our reader: open + walk + close ($runs runs, fastest)"
best "$runs" walk with_close_seconds "$bin/ifc_bench_walk" "$model"
walk_s=$secs; walk_p=$peak
echo "== validation phases, discipline ARC ($runs runs, fastest)"
rm -f "$result"
best "$runs" phases phases_seconds "$bin/validator_bench_phases" "$mapping" ARC "$model" "$result"
phases_s=$secs; phases_p=$peak
records=$(wc -l < "$result")

echo
printf '%-34s %10s %12s\n' "" "seconds" "peak MB"
printf '%-34s %10.3f %12.1f\n' "our reader: open + walk + close" "$walk_s" "$(echo "$walk_p/1024" | bc -l)"
printf '%-34s %10.3f %12.1f\n' "validation phases" "$phases_s" "$(echo "$phases_p/1024" | bc -l)"
echo "result file: $records lines"
echo
verdict() { if (( $(echo "$1" | bc -l) )); then echo "met"; else echo "MISSED"; fi; }
r1=$(echo "$phases_s / $walk_s" | bc -l)
printf 'phases / open+walk+close = %.3f   (target <= 1.20: %s)\n' "$r1" "$(verdict "$r1 <= 1.2")"
r2=$(echo "$phases_p * 1024 / $size" | bc -l)
printf 'peak / file size   = %.2f    (target <= 3.00: %s)\n' "$r2" "$(verdict "$r2 <= 3")"
