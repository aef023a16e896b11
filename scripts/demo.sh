#!/usr/bin/env bash
# Builds the project and runs the validation demo: the host loads Sentrel, a UI script validates the
# demo project against the demo IFC+SG mapping workbook and shows the results palette.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

build=$PWD/build/default
data=$build/demo/data
rm -rf "$data"
mkdir -p "$data"
"$build/bin/pelmora" \
  --project examples/demo-project.json \
  --addon "$build/bundles/Sentrel.bundle" \
  --data-dir "$data" \
  --var MAPPING="$build/examples/mapping/ifcsg-mapping.xlsx" \
  --script examples/validate-demo.script \
  --report "$build/demo/session-report.txt"

result=$(find "$data" -name SentrelResult.csv | head -n 1)
if [ -n "$result" ]; then
  echo
  echo "Result file: $result"
  cat "$result"
fi
