#!/usr/bin/env bash
# IFC reading benchmark (not a test). Generates an IFC4 model of 100,000 walls, each with one
# property set of four single values, and measures in one run:
#   - our reader: open the file and walk every product's property sets and values,
#   - IFC++ (Debian libifcplusplus): load the file,
#   - web-ifc (npm, installed into bench/ifc/node_modules): open the file;
# wall time and peak memory of each, and the ratios against the targets
#   ours <= IFC++ / 10, ours < web-ifc / 3, our peak memory <= 3 x the file size.
#
#   bench/ifc/run.sh [--walls N] [--runs N] [--build DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
walls=100000
runs=3
build="$root/build/bench-ifc"
while [ $# -gt 0 ]; do
  case "$1" in
    --walls) walls="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--walls N] [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
out="$root/bench/out/ifc"
mkdir -p "$out"

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_COMPONENTS="ifc;bench" >/dev/null
cmake --build "$build" -j4 --target ifc_bench_gen ifc_bench_walk ifcpp_dump >/dev/null
bin="$build/bin"

model="$out/walls.ifc"
echo "== generating $walls walls"
"$bin/ifc_bench_gen" "$model" "$walls"
size=$(stat -c %s "$model")
instances=$(grep -c '^#' "$model")
printf '   %s: %.1f MB, %d instances\n' "$model" "$(echo "$size / 1000000" | bc -l)" "$instances"

webifc=yes
if [ ! -d "$here/node_modules/web-ifc" ]; then
  echo "== installing web-ifc from the npm registry into bench/ifc/node_modules"
  (cd "$here" && npm install --no-audit --no-fund --no-package-lock >/dev/null) || webifc=no
fi
command -v node >/dev/null || webifc=no

# measure <name> <key> <command...>: runs the command under /usr/bin/time -v; sets secs (the
# seconds the program reports after <key>), wall (process wall time) and peak (max RSS in KB).
measure() {
  local name="$1" key="$2"; shift 2
  local tfile="$out/$name.time" ofile="$out/$name.out"
  /usr/bin/time -v -o "$tfile" "$@" >"$ofile" 2>&1 || { echo "$name failed:"; cat "$ofile"; return 1; }
  secs=$(grep -oE "$key [0-9.]+" "$ofile" | head -1 | awk '{print $2}')
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$tfile")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tfile")
}

best() { # best <runs> <name> <key> <command...>: the fastest of several runs, the highest peak
  local n="$1" name="$2" key="$3"; shift 3
  local bs="" bw="" bp=0
  for _ in $(seq "$n"); do
    measure "$name" "$key" "$@"
    if [ -z "$bs" ] || (( $(echo "$secs < $bs" | bc -l) )); then bs=$secs; bw=$wall; fi
    (( peak > bp )) && bp=$peak
  done
  secs=$bs; wall=$bw; peak=$bp
}

echo "== our reader: open + walk ($runs runs, fastest)"
best "$runs" ours total_seconds "$bin/ifc_bench_walk" "$model"
ours_s=$secs; ours_w=$wall; ours_p=$peak; cat "$out/ours.out"

echo "== IFC++: load"
best 1 ifcpp load_seconds "$bin/ifcpp_dump" --load-only "$model"
ifcpp_s=$secs; ifcpp_w=$wall; ifcpp_p=$peak; cat "$out/ifcpp.out"

if [ "$webifc" = yes ]; then
  echo "== web-ifc: open ($runs runs, fastest)"
  best "$runs" webifc open_seconds node "$here/webifc_open.mjs" "$model"
  web_s=$secs; web_w=$wall; web_p=$peak; cat "$out/webifc.out"
else
  echo "== web-ifc: not available (no node or npm install failed); its comparison is skipped"
fi

echo
printf '%-28s %10s %10s %12s\n' "" "phase s" "process s" "peak MB"
printf '%-28s %10.3f %10.2f %12.1f\n' "ours (open + walk)" "$ours_s" "$ours_w" "$(echo "$ours_p/1024" | bc -l)"
printf '%-28s %10.3f %10.2f %12.1f\n' "IFC++ (load)" "$ifcpp_s" "$ifcpp_w" "$(echo "$ifcpp_p/1024" | bc -l)"
[ "$webifc" = yes ] && printf '%-28s %10.3f %10.2f %12.1f\n' "web-ifc (open)" "$web_s" "$web_w" "$(echo "$web_p/1024" | bc -l)"
echo
verdict() { if (( $(echo "$1" | bc -l) )); then echo "met"; else echo "MISSED"; fi; }
r1=$(echo "$ours_s / $ifcpp_s" | bc -l)
printf 'ours / IFC++      = %.3f   (target <= 0.100: %s)\n' "$r1" "$(verdict "$r1 <= 0.1")"
if [ "$webifc" = yes ]; then
  r2=$(echo "$ours_s / $web_s" | bc -l)
  printf 'ours / web-ifc    = %.3f   (target <  0.333: %s)\n' "$r2" "$(verdict "$r2 < 1/3")"
fi
printf '(process wall times: ours / IFC++ = %.3f' "$(echo "$ours_w / $ifcpp_w" | bc -l)"
[ "$webifc" = yes ] && printf ', ours / web-ifc = %.3f' "$(echo "$ours_w / $web_w" | bc -l)"
printf ')\n'
r3=$(echo "$ours_p * 1024 / $size" | bc -l)
printf 'peak / file size  = %.2f    (target <= 3.00: %s)\n' "$r3" "$(verdict "$r3 <= 3")"
