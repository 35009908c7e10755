// What a package's "exports" and "imports" maps refuse, as node reports it: the error code and the
// message for import() and for require, with the importing file named only by the import. Arrays
// fall back past invalid targets, a repeated key takes its last value, and a key ending in "/" maps
// nothing. node's deprecation warnings for empty path segments (DEP0166), a pattern matching a
// trailing "/" (DEP0155, once) and an imported main found by index or extension lookup (DEP0151).
const fs = require("fs");
const os = require("os");
const path = require("path");
const { pathToFileURL } = require("url");

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "package-maps-")));
const write = (name, text) => {
  fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
  fs.writeFileSync(path.join(root, name), text);
};
write("node_modules/maps/package.json", JSON.stringify({
  name: "maps",
  exports: {
    "./ok": "./lib/ok.js",
    "./sub/*": "./lib/*",
    "./sub/hidden/*": null,
    "./up": "../outside.js",
    "./bare": "lib/ok.js",
    "./number": 1234,
    "./empty": "",
    "./deep": "./node_modules/x/y.js",
    "./fallback": [[], null, {}, "scheme:x", "./lib/ok.js"],
    "./no-fallback": [null, {}, "scheme:x"],
    "./none": {},
    "./folder/": "./lib/",
    "./missing": "./lib/missing.js",
    "./dir": "./lib",
  },
}));
// JSON.parse keeps the last "import": the first one would be an invalid target.
write("node_modules/repeated/package.json", '{"exports":{".":{"import":"///bad","default":"./lib/ok.js","import":{"no":"./x.js"}}}}');
write("node_modules/repeated/lib/ok.js", "module.exports = 'repeated';");
write("node_modules/maps/lib/ok.js", "module.exports = 'ok';");
write("node_modules/maps/lib/hidden/x.js", "module.exports = 'hidden';");
write("node_modules/mixed/package.json", JSON.stringify({ exports: { import: "./a.js", "./b": "./b.js" } }));
write("node_modules/numeric/package.json", JSON.stringify({ exports: { 0: "./a.js" } }));
write("node_modules/nomain/package.json", JSON.stringify({ exports: { "./x": "./x.js" } }));
write("node_modules/slashes/package.json", JSON.stringify({ exports: { "./double": ".//lib/x.js", "./p/*": "./lib/*", "./dir*": "./lib*x.js" } }));
write("node_modules/slashes/lib/x.js", "module.exports = 'x';");
write("node_modules/esm-index/package.json", JSON.stringify({ type: "module" }));
write("node_modules/esm-index/index.js", "export default 'index';");
write("node_modules/esm-main/package.json", JSON.stringify({ type: "module", main: "lib/main" }));
write("node_modules/esm-main/lib/main.js", "export default 'main';");
// An absolute main is read inside the package, so node finds the package's index: it warns unless
// that file's path ends with the main as written.
write("node_modules/esm-absolute-main/package.json", JSON.stringify({ type: "module", main: path.join(root, "node_modules/esm-absolute-main/index") }));
write("node_modules/esm-absolute-main/index.js", "export default 'absolute main';");
write("node_modules/esm-absolute-index/package.json", JSON.stringify({ type: "module", main: path.join(root, "node_modules/esm-absolute-index/index.js") }));
write("node_modules/esm-absolute-index/index.js", "export default 'absolute index';");
write("node_modules/badjson/package.json", '{ "name" }');
write("node_modules/badjson/index.js", "export default 'bad';");
write("app/package.json", JSON.stringify({
  imports: { "#ok": "./ok.js", "#null": null, "#up": "../up.js", "#url": "scheme:x", "#pkg": "maps/ok", "#sub/*": "./sub/*" },
}));
write("app/ok.js", "module.exports = 'app ok';");
write("app/main.js", "module.exports = { load: (s) => import(s), need: (s) => require(s) };");

const { load, need } = require(path.join(root, "app/main.js"));
const shown = (text) => String(text).split(root).join("<root>").split(pathToFileURL(root).href).join("file://<root>");
const specifiers = [
  "maps/ok", "maps/sub/ok.js", "maps/fallback", "repeated", "maps/sub/hidden/x.js", "maps/sub/./../ok.js",
  "maps/sub/%2e%2e/ok.js", "maps/sub/..%2Fok.js", "maps/up", "maps/bare", "maps/number", "maps/empty", "maps/deep",
  "maps/no-fallback", "maps/none", "maps/folder/ok.js", "maps/nothing", "maps/missing", "maps/dir", "mixed", "numeric",
  "nomain", "#ok", "#pkg", "#null", "#nothing", "#up", "#url", "#", "#sub/../x",
  "slashes/double", "slashes/p//x.js", "slashes/dir/", "slashes/dir/", "esm-index", "esm-main",
  "esm-absolute-main", "esm-absolute-index",
];
const warnings = [];
// Collected and printed in order, instead of to standard error.
process.removeAllListeners("warning");
process.on("warning", (w) => warnings.push(w.code + " " + shown(w.message)));
(async () => {
  for (const specifier of specifiers) {
    let imported, required;
    try { imported = "ok " + (await load(specifier)).default; } catch (e) { imported = e.code + " " + e.name + ": " + shown(e.message); }
    try { const value = need(specifier); required = "ok " + (typeof value === "string" ? value : typeof value); } catch (e) { required = e.code + " " + e.name + ": " + shown(e.message); }
    console.log(specifier + "\n  import  " + imported + "\n  require " + required);
  }
  // A package.json that is no JSON stops the import: the file and the importer named as node names
  // them (the parser's own words follow).
  try { await load("badjson"); console.log("badjson loaded"); } catch (e) {
    console.log("badjson\n  import  " + e.code + " " + e.name + ": " + shown(e.message.slice(0, e.message.indexOf(". ") + 1)));
  }
  await new Promise((done) => setImmediate(done));
  console.log(warnings.join("\n"));
  fs.rmSync(root, { recursive: true, force: true });
})();
