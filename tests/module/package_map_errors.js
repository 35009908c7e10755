// What a package's "exports" and "imports" maps refuse, as node reports it: the error code and the
// message for import() and for require, with the importing file named only by the import. Arrays
// fall back past invalid targets, a repeated key takes its last value, and a key ending in "/" maps
// nothing.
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
];
(async () => {
  for (const specifier of specifiers) {
    let imported, required;
    try { imported = "ok " + (await load(specifier)).default; } catch (e) { imported = e.code + " " + e.name + ": " + shown(e.message); }
    try { required = "ok " + need(specifier); } catch (e) { required = e.code + " " + e.name + ": " + shown(e.message); }
    console.log(specifier + "\n  import  " + imported + "\n  require " + required);
  }
  fs.rmSync(root, { recursive: true, force: true });
})();
