#!/usr/bin/env bash
# Builds the project and runs the demo: the host loads Dovrane, which updates the demo project's IFC+SG
# configuration from the example configuration file; then the host loads Sentrel, which validates the
# updated project against the demo IFC+SG mapping workbook and shows the results palette.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

build=$PWD/build/default
data=$build/demo/data
rm -rf "$data"
mkdir -p "$data"

echo "== Update the IFC+SG configuration (Dovrane)"
"$build/bin/pelmora" \
  --project examples/demo-project.json \
  --addon "$build/bundles/Dovrane.bundle" \
  --data-dir "$data" \
  --var CONFIG=examples/configuration/ifcsg-configuration.xml \
  --script examples/update-configuration.script \
  --report "$build/demo/update-report.txt" \
  --save "$build/demo/updated-project.json"
echo
echo "Session report: $(wc -l <"$build/demo/update-report.txt") line(s)"
cat "$build/demo/update-report.txt"
python3 scripts/compare_values.py examples/demo-project.json "$build/demo/updated-project.json"

echo
echo "== Validate the updated project (Sentrel)"
"$build/bin/pelmora" \
  --project "$build/demo/updated-project.json" \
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
