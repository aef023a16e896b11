// Opens an IFC file with web-ifc (npm) and prints the time OpenModel took. With --count it then also
// walks, untimed, every product's property sets and single values as our reader's walk does and
// prints their numbers.
//   node webifc_open.mjs [--count] <file.ifc>
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import * as WebIFC from "web-ifc";

const args = process.argv.slice(2);
const count = args[0] === "--count";
const path = count ? args[1] : args[0];
if (!path) {
  console.error("usage: node webifc_open.mjs [--count] <file.ifc>");
  process.exit(2);
}
const api = new WebIFC.IfcAPI();
await api.Init();
const t0 = performance.now();
const data = readFileSync(path);
const model = api.OpenModel(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
const seconds = (performance.now() - t0) / 1000;
if (model < 0) {
  console.error("web-ifc could not open " + path);
  process.exit(1);
}
let line = `open_seconds ${seconds.toFixed(4)}`;
if (count) {
  const ids = (type) => {
    const v = api.GetLineIDsWithType(model, type, true);
    const out = [];
    for (let i = 0; i < v.size(); ++i) out.push(v.get(i));
    return out;
  };
  const products = new Set(ids(WebIFC.IFCPRODUCT));
  // Per property set: the number of its single values with a nominal value.
  const setValues = new Map();
  for (const id of ids(WebIFC.IFCPROPERTYSET)) {
    let n = 0;
    for (const p of api.GetLine(model, id).HasProperties ?? []) {
      if (api.GetLineType(model, p.value) !== WebIFC.IFCPROPERTYSINGLEVALUE) continue;
      if (api.GetLine(model, p.value).NominalValue) ++n;
    }
    setValues.set(id, n);
  }
  let sets = 0;
  let values = 0;
  for (const id of ids(WebIFC.IFCRELDEFINESBYPROPERTIES)) {
    const rel = api.GetLine(model, id);
    const definition = rel.RelatingPropertyDefinition?.value;
    if (!setValues.has(definition)) continue;
    // One relation names an object once for our reader's inverse lists.
    for (const object of new Set((rel.RelatedObjects ?? []).map((o) => o.value))) {
      if (!products.has(object)) continue;
      ++sets;
      values += setValues.get(definition);
    }
  }
  line += ` products ${products.size} sets ${sets} values ${values}`;
}
console.log(line);
process.exit(0);
