// Loads a profile file through speedscope's own importer, under node, and prints what its views
// would show: the profile's weight unit and total, and every frame with its self and total weight.
// speedscope ships only its browser bundle: the importer module is taken out of it by name.
// usage: node speedscope_import.mjs <speedscope bundle> <profile file>
import fs from "node:fs";
import vm from "node:vm";

const [bundlePath, profilePath] = process.argv.slice(2);
const bundle = fs.readFileSync(bundlePath, "utf8");
const exported = /var ([\w$]+)=\{\};[\w$]+\(\1,\{importFromFileSystemDirectoryEntry:/.exec(bundle);
if (!exported)
  throw new Error("speedscope's importer module was not found in its bundle");
const name = exported[1].replaceAll("$", "\\$");
const loader = new RegExp(`var ([\\w$]+)=Promise\\.resolve\\(\\)\\.then\\(\\(\\)=>\\([\\w$]+\\(\\),${name}\\)\\);`).exec(bundle);
if (!loader)
  throw new Error("speedscope's importer is not loaded where it used to be");
// The bundle up to the importer's load, then out: the rest starts the page.
const text = bundle.slice(0, loader.index + loader[0].length) + `globalThis.importers=${loader[1]};throw "loaded";})();`;

const anything = new Proxy(function() {}, {
  get: (target, key) => (key === Symbol.toPrimitive ? () => "" : anything),
  apply: () => anything,
  construct: () => anything,
});
const page = { console: { log() {}, warn: console.warn, error: console.error }, setTimeout, clearTimeout, TextDecoder, TextEncoder, URL,
  navigator: { userAgent: "" }, location: { href: "", search: "", hash: "" }, document: anything, localStorage: anything,
  addEventListener() {} };
page.window = page.self = page;
vm.createContext(page);
try {
  vm.runInContext(text, page);
} catch (error) {
  if (error !== "loaded")
    throw error;
}
const importers = await page.importers;
const group = await importers.importProfileGroupFromText(profilePath, fs.readFileSync(profilePath, "utf8"));
if (!group)
  throw new Error("speedscope did not recognise the file");
const profile = group.profiles[0];
const frames = [];
profile.forEachFrame((frame) => frames.push({ name: frame.name, file: frame.file, line: frame.line, self: frame.getSelfWeight(), total: frame.getTotalWeight() }));
console.log(JSON.stringify({ profiles: group.profiles.length, unit: profile.getWeightUnit(), total: profile.getTotalWeight(), frames }));
