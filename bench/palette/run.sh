#!/usr/bin/env bash
# Results palette benchmark (not a test). On the 55,000-record result file of the validation benchmark
# (the generated model of 100,000 walls, bench/ifc and bench/validator), the host in the benchmark's own
# process loads the real Sentrel bundle and its palette is worked as a user would: "Filter", a type
# filter, a property filter, a click on a row and hiding every row of the full list (32,767), each
# against one read-and-write pass over the result file (target: at most 3 times); "Create Issue" for
# 1,000 and for 10,000 rows (target: at most 1.5 times as long per row at 10,000 as at 1,000); showing
# the palette and "Filter" on the first 8,192 and the first 32,767 of its records, each record given a
# type of its own (target: at most 2.5 times as long per row at 32,767 as at 8,192; work that grows with
# the square of the rows gives 4).
#
#   bench/palette/run.sh [--runs N] [--build DIR]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
runs=5
build="$root/build/bench-palette"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--runs N] [--build DIR]" >&2; exit 2 ;;
  esac
done
out="$root/bench/out/palette"
mkdir -p "$out"

# The default preset's optimisation (RelWithDebInfo, -O2), as the tests and the demo are built.
echo "== building (RelWithDebInfo) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j3 --target ifc_bench_gen validator_bench_phases mapping_xlsx palette_bench Sentrel >/dev/null
bin="$build/bin"
bundle="$build/bundles/Sentrel.bundle"

model="$out/walls.ifc"
result="$out/SentrelResult.csv"
echo "== the validation benchmark's result file (100,000 walls, discipline ARC)"
"$bin/ifc_bench_gen" "$model" 100000
"$bin/mapping_xlsx" "$root/bench/validator/mapping.txt" "$out/mapping.xlsx"
"$bin/validator_bench_phases" "$out/mapping.xlsx" ARC "$model" "$result" >/dev/null
rm -f "$model"
echo "   $(wc -l < "$result") records, $(stat -c %s "$result") bytes"
# The same records, each with a type of its own ("IfcWall-1", "IfcWall-2", ...), in two sizes.
for rows in 8192 32767; do
  head -n "$rows" "$result" | awk -F, 'BEGIN { OFS = "," } { $3 = $3 "-" NR; print }' >"$out/types$rows.csv"
done

# value <file> <name>: the number after the name in a run's output.
value() { awk -v k="$2" '$1 == k {print $2}' "$1"; }
declare -A low high
note() { # note <name> <value>: keeps the range over the runs
  if [ -z "${low[$1]:-}" ] || (( $(echo "$2 < ${low[$1]}" | bc -l) )); then low[$1]=$2; fi
  if [ -z "${high[$1]:-}" ] || (( $(echo "$2 > ${high[$1]}" | bc -l) )); then high[$1]=$2; fi
}

echo "== $runs runs of each"
for run in $(seq "$runs"); do
  "$bin/palette_bench" "$bundle" "$result" "$out/work" filters 10 >"$out/filters.out"
  pass=$(value "$out/filters.out" read_write_pass)
  note pass "$pass"
  for action in filter type_filter property_filter row_click hide_rows; do
    t=$(value "$out/filters.out" "$action")
    note "$action" "$t"
    note "$action/pass" "$(echo "$t / $pass" | bc -l)"
  done
  for rows in 1000 10000; do
    "$bin/palette_bench" "$bundle" "$result" "$out/work" issues "$rows" >"$out/issues.out"
    t=$(value "$out/issues.out" create_issue)
    note "issue$rows" "$t"
    note "perrow$rows" "$(echo "$t / $rows * 1000000" | bc -l)"
  done
  for rows in 8192 32767; do
    "$bin/palette_bench" "$bundle" "$out/types$rows.csv" "$out/work" show 3 >"$out/show.out"
    for action in show_again filter; do
      t=$(value "$out/show.out" "$action")
      note "types_$action$rows" "$t"
      note "types_$action/row$rows" "$(echo "$t / $rows * 1000000" | bc -l)"
    done
  done
done
rm -rf "$out/work" "$out"/types*.csv

verdict() { if (( $(echo "$1" | bc -l) )); then echo "met"; else echo "MISSED"; fi; }
echo
printf '%-34s %18s %18s\n' "" "seconds (min-max)" "x pass (min-max)"
printf '%-34s %8.4f-%-9.4f\n' "read-and-write pass" "${low[pass]}" "${high[pass]}"
for action in filter type_filter property_filter row_click hide_rows; do
  printf '%-34s %8.4f-%-9.4f %8.2f-%-9.2f (target <= 3: %s)\n' "$action" "${low[$action]}" "${high[$action]}" \
    "${low[$action/pass]}" "${high[$action/pass]}" "$(verdict "${high[$action/pass]} <= 3")"
done
printf '%-34s %8.4f-%-9.4f %8.2f-%-6.2f us per row\n' "Create Issue, 1,000 rows" "${low[issue1000]}" "${high[issue1000]}" \
  "${low[perrow1000]}" "${high[perrow1000]}"
printf '%-34s %8.4f-%-9.4f %8.2f-%-6.2f us per row\n' "Create Issue, 10,000 rows" "${low[issue10000]}" "${high[issue10000]}" \
  "${low[perrow10000]}" "${high[perrow10000]}"
worst=$(echo "${high[perrow10000]} / ${low[perrow1000]}" | bc -l)
printf 'per row at 10,000 / per row at 1,000 (worst pairing) = %.2f   (target <= 1.5: %s)\n' "$worst" "$(verdict "$worst <= 1.5")"
marginal=$(echo "(${low[issue10000]} - ${low[issue1000]}) / 9000 * 1000000" | bc -l)
printf 'each row beyond the first 1,000 (fastest runs): %.2f us\n' "$marginal"
echo
echo "A type of its own for every record:"
for action in show_again filter; do
  label="show the palette"
  [ "$action" = filter ] && label='"Filter"'
  for rows in 8192 32767; do
    printf '%-34s %8.4f-%-9.4f %8.2f-%-6.2f us per row\n' "$label, $rows rows" "${low[types_$action$rows]}" \
      "${high[types_$action$rows]}" "${low[types_$action/row$rows]}" \
      "${high[types_$action/row$rows]}"
  done
  worst=$(echo "${high[types_$action/row32767]} / ${low[types_$action/row8192]}" | bc -l)
  printf '%s: per row at 32,767 / per row at 8,192 (worst pairing) = %.2f   (target <= 2.5: %s)\n' "$label" \
    "$worst" "$(verdict "$worst <= 2.5")"
done
