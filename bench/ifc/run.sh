#!/usr/bin/env bash
# IFC reading benchmark (not a test). Generates an IFC4 model of 100,000 walls, each with one
# property set of four single values, and measures in one run, on it and on every real model of
# ../shared/data/ifc (when present):
#   - our reader: open the file and walk every product's property sets and values,
#   - IFC++ (Debian libifcplusplus): load the file,
#   - web-ifc (npm, installed into bench/ifc/node_modules): open the file;
# wall time and peak memory of each, and the numbers of products, property sets and single values
# each reader finds (IFC++ and web-ifc count in a run of their own, outside the measurement). On the
# generated model the ratios are checked against the targets
#   ours <= IFC++ / 15, ours <= web-ifc / 5, our peak memory <= 2.5 x the file size.
#
#   bench/ifc/run.sh [--walls N] [--runs N] [--build DIR] [--models DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
walls=100000
runs=3
build="$root/build/bench-ifc"
models="$root/../shared/data/ifc"
while [ $# -gt 0 ]; do
  case "$1" in
    --walls) walls="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --models) models="$2"; shift 2 ;;
    *) echo "usage: $0 [--walls N] [--runs N] [--build DIR] [--models DIR]" >&2; exit 2 ;;
  esac
done
out="$root/bench/out/ifc"
mkdir -p "$out"

echo "== building (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_COMPONENTS="ifc;bench" >/dev/null
cmake --build "$build" -j3 --target ifc_bench_gen ifc_bench_walk ifcpp_dump >/dev/null
bin="$build/bin"

model="$out/walls.ifc"
echo "== generating $walls walls"
"$bin/ifc_bench_gen" "$model" "$walls"

ifcpp=yes
[ -x "$bin/ifcpp_dump" ] || ifcpp=no
webifc=yes
if [ ! -d "$here/node_modules/web-ifc" ]; then
  echo "== installing web-ifc from the npm registry into bench/ifc/node_modules"
  (cd "$here" && npm install --no-audit --no-fund --no-package-lock >/dev/null) || webifc=no
fi
command -v node >/dev/null || webifc=no

# measure <name> <key> <command...>: runs the command under /usr/bin/time -v; sets secs (the
# seconds the program reports after <key>), wall (process wall time) and peak (max RSS in KB).
# Returns non-zero, with secs empty, when the command fails.
measure() {
  local name="$1" key="$2"; shift 2
  local tfile="$out/$name.time" ofile="$out/$name.out"
  secs=""
  /usr/bin/time -v -o "$tfile" "$@" >"$ofile" 2>&1 || return 1
  secs=$(grep -oE "$key [0-9.]+" "$ofile" | head -1 | awk '{print $2}')
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,a,":"); s=0; for(i=1;i<=n;i++) s=s*60+a[i]; print s}' "$tfile")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tfile")
}

best() { # best <runs> <name> <key> <command...>: the fastest of several runs, the highest peak
  local n="$1" name="$2" key="$3"; shift 3
  local bs="" bw="" bp=0
  for _ in $(seq "$n"); do
    measure "$name" "$key" "$@" || { secs=""; return 1; }
    if [ -z "$bs" ] || (( $(echo "$secs < $bs" | bc -l) )); then bs=$secs; bw=$wall; fi
    (( peak > bp )) && bp=$peak
  done
  secs=$bs; wall=$bw; peak=$bp
}

counts() { # counts <output file>: "products sets values" as the program printed them
  local f="$1"
  printf '%s %s %s' "$(grep -oE 'products [0-9]+' "$f" | awk '{print $2}')" \
    "$(grep -oE 'sets [0-9]+' "$f" | awk '{print $2}')" "$(grep -oE 'values [0-9]+' "$f" | awk '{print $2}')"
}

row() { # row <label> <secs> <wall> <peak KB> <counts>
  printf '  %-22s %10.4f %10.2f %10.1f %10s %8s %8s\n' "$1" "$2" "$3" "$(echo "$4/1024" | bc -l)" $5
}

# bench_model <label> <file>: measures the three readers on one file; sets ours_s, ours_p, ifcpp_s,
# web_s (empty when a reader is missing or fails) and size.
bench_model() {
  local label="$1" file="$2" base c ours_c schema differ
  base="$(basename "$file" .ifc)"
  size=$(stat -c %s "$file")
  schema=$(grep -m1 -oE "FILE_SCHEMA *\(\('[A-Za-z0-9_]+'" "$file" | grep -oE "'.*'" | tr -d "'" || true)
  printf '\n== %s: %s (%.1f MB, %d instances, %s)\n' "$label" "$(basename "$file")" \
    "$(echo "$size / 1000000" | bc -l)" "$(grep -c '^#' "$file" || true)" "${schema:-schema unknown}"
  differ="counts differ from ours"
  [ "${schema^^}" = IFC4 ] || differ="$differ: our reader lists no instances of a schema other than IFC4"
  printf '  %-22s %10s %10s %10s %10s %8s %8s\n' "reader ($runs runs)" "phase s" "process s" "peak MB" \
    "products" "sets" "values"
  ours_s="" ifcpp_s="" web_s=""
  if best "$runs" "$base.ours" total_seconds "$bin/ifc_bench_walk" "$file"; then
    ours_s=$secs; ours_p=$peak; ours_c=$(counts "$out/$base.ours.out")
    row "ours (open + walk)" "$secs" "$wall" "$peak" "$ours_c"
  else
    echo "  ours failed: $(cat "$out/$base.ours.out")"
  fi
  if [ "$ifcpp" = yes ]; then
    if best "$runs" "$base.ifcpp" load_seconds "$bin/ifcpp_dump" --load-only "$file" &&
       "$bin/ifcpp_dump" --count "$file" >"$out/$base.ifcpp.count" 2>&1; then
      ifcpp_s=$secs; c=$(counts "$out/$base.ifcpp.count")
      row "IFC++ (load)" "$secs" "$wall" "$peak" "$c"
      [ "$c" = "${ours_c:-}" ] || echo "  (IFC++ $differ)"
    else
      echo "  IFC++ failed: $(tail -1 "$out/$base.ifcpp.out")"
    fi
  fi
  if [ "$webifc" = yes ]; then
    if best "$runs" "$base.webifc" open_seconds node "$here/webifc_open.mjs" "$file" &&
       node "$here/webifc_open.mjs" --count "$file" >"$out/$base.webifc.count" 2>&1; then
      web_s=$secs; c=$(counts "$out/$base.webifc.count")
      row "web-ifc (open)" "$secs" "$wall" "$peak" "$c"
      [ "$c" = "${ours_c:-}" ] || echo "  (web-ifc $differ)"
    else
      echo "  web-ifc failed: $(tail -1 "$out/$base.webifc.out")"
    fi
  fi
  if [ -n "$ours_s" ]; then
    local r=""
    [ -n "$ifcpp_s" ] && r+=$(printf 'ours / IFC++ = %.3f   ' "$(echo "$ours_s / $ifcpp_s" | bc -l)")
    [ -n "$web_s" ] && r+=$(printf 'ours / web-ifc = %.3f   ' "$(echo "$ours_s / $web_s" | bc -l)")
    r+=$(printf 'our peak / file size = %.2f' "$(echo "$ours_p * 1024 / $size" | bc -l)")
    echo "  $r"
  fi
}

[ "$webifc" = yes ] || echo "== web-ifc: not available (no node or npm install failed); its columns are skipped"
[ "$ifcpp" = yes ] || echo "== IFC++: not available (libifcplusplus-dev not installed); its columns are skipped"

if [ -d "$models" ]; then
  for file in "$models"/*.ifc; do
    [ -e "$file" ] && bench_model "real model" "$file"
  done
else
  echo "== no real models in $models"
fi

bench_model "generated model" "$model"
echo
verdict() { if (( $(echo "$1" | bc -l) )); then echo "met"; else echo "MISSED"; fi; }
echo "== targets on the generated model"
if [ -n "$ours_s" ]; then
  if [ -n "$ifcpp_s" ]; then
    r1=$(echo "$ours_s / $ifcpp_s" | bc -l)
    printf 'ours / IFC++      = %.3f   (target <= 0.067, 15 times faster: %s)\n' "$r1" "$(verdict "$r1 * 15 <= 1")"
  fi
  if [ -n "$web_s" ]; then
    r2=$(echo "$ours_s / $web_s" | bc -l)
    printf 'ours / web-ifc    = %.3f   (target <= 0.200, 5 times faster: %s)\n' "$r2" "$(verdict "$r2 * 5 <= 1")"
  fi
  r3=$(echo "$ours_p * 1024 / $size" | bc -l)
  printf 'peak / file size  = %.2f    (target <= 2.50: %s)\n' "$r3" "$(verdict "$r3 <= 2.5")"
fi
