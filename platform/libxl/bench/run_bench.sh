#!/usr/bin/env bash
# Reads every text cell of a 50,000-row, 17-column mapping sheet with our library and with
# openpyxl's read-only mode, and prints both times and their ratio.
#   platform/libxl/bench/run_bench.sh [build dir]     (default: build/default)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../../build/default}
rows=${XL_BENCH_ROWS:-50000}
builder=$build/bin/xl_fixture_builder
reader=$build/bin/xl_bench_read
for exe in "$builder" "$reader"; do
  [ -x "$exe" ] || { echo "missing $exe: build the platform/libxl component first" >&2; exit 1; }
done
python=""
for p in /usr/bin/python3 python3; do
  if "$p" -c "import openpyxl" 2>/dev/null; then python=$p; break; fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
book=$work/mapping-$rows.xlsx
"$builder" --bench "$book" "$rows"
echo "workbook: $rows data rows x 17 text columns, $(du -k "$book" | cut -f1) KB"

read -r ours cells bytes < <("$reader" "$book" 5)
echo "libxl (ours):      ${ours} s  ($cells text cells, $bytes bytes)"
if [ -z "$python" ]; then
  echo "openpyxl: not installed, no comparison"
  exit 0
fi
read -r theirs pcells pbytes < <("$python" "$here/openpyxl_read.py" "$book" 3)
echo "openpyxl read-only: ${theirs} s  ($pcells text cells, $pbytes bytes)"
if [ "$cells" != "$pcells" ] || [ "$bytes" != "$pbytes" ]; then
  echo "the two readers disagree on the text cells" >&2
  exit 1
fi
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio: ours takes %.3f of openpyxl'"'"'s time (%.1fx faster)\n", a / b, b / a }'
