// Opens an IFC file with web-ifc (npm) and prints the time OpenModel took.
//   node webifc_open.mjs <file.ifc>
import { readFileSync } from "node:fs";
import { performance } from "node:perf_hooks";
import * as WebIFC from "web-ifc";

const path = process.argv[2];
if (!path) {
  console.error("usage: node webifc_open.mjs <file.ifc>");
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
const walls = api.GetLineIDsWithType(model, WebIFC.IFCWALL).size();
console.log(`open_seconds ${seconds.toFixed(3)} walls ${walls}`);
process.exit(0);
