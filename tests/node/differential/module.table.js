// node:module: require through createRequire on a scratch folder (made when the first row runs)
// and its errors, require.resolve and its paths, the extensions, the Module statics and new Module.
const Module = require("module");
const fs = require("fs");
const path = require("path");
const os = require("os");
const rows = {};
let dir;
const setup = () => {
  if (dir) return dir;
  dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), "kiv-mod-")));
  const w = (p, t) => { fs.mkdirSync(path.dirname(path.join(dir, p)), { recursive: true }); fs.writeFileSync(path.join(dir, p), t); };
  w("a.js", "const path = require('path');\nmodule.exports = { id: module.id === __filename, loaded: module.loaded, parent: !!module.parent, paths: module.paths.length > 0, filename: path.basename(__filename), children: module.children.length };");
  w("bad.json", "{ nope }");
  w("ok.json", "{\"x\": 1}");
  w("pkg/package.json", "{\"main\": \"lib/missing.js\"}");
  w("pkg2/package.json", "{\"main\": \"lib/index.js\"}");
  w("pkg2/lib/index.js", "module.exports = 'pkg2';");
  w("pkg3/index.js", "module.exports = 'pkg3';");
  w("pkg3/package.json", "{ bad json");
  w("node_modules/dep/package.json", "{\"name\":\"dep\",\"exports\":{\".\":\"./main.js\",\"./sub\":\"./sub.js\"}}");
  w("node_modules/dep/main.js", "module.exports = 'dep';");
  w("node_modules/dep/sub.js", "module.exports = 'sub';");
  w("node_modules/dep/hidden.js", "module.exports = 'hidden';");
  w("esm.mjs", "export default 1;");
  w("throws.js", "throw new Error('boom at load');");
  w("syntax.js", "let x = ;");
  w("cycle1.js", "exports.a = 1; const b = require('./cycle2'); exports.b = b.b; exports.seen = b.seenA;");
  w("cycle2.js", "const a = require('./cycle1'); exports.seenA = a.a; exports.b = 2;");
  w("ext.custom", "module.exports = 'custom';");
  return dir;
};
const rel = (t) => (typeof t === "string" ? t.split(dir).join("<dir>") : t);
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, rel(error.message).split("\n").slice(0, 3).join("|"), rel(error.requireStack)?.map?.((x) => rel(x)), error.path && rel(error.path), error.url && rel(error.url)]; } };
const req = () => Module.createRequire(path.join(setup(), "main.js"));
rows["require module fields"] = () => attempt(() => req()("./a.js"));
rows["require missing"] = () => [attempt(() => req()("./nothing")), attempt(() => req()("nothing-pkg")), attempt(() => req()("/abs/nothing")), attempt(() => req()("node:nothing")), attempt(() => req()("dep/hidden.js")), attempt(() => req()("dep/nothing"))];
rows["require bad json"] = () => attempt(() => req()("./bad.json"));
rows["require json"] = () => attempt(() => req()("./ok.json"));
rows["require package main missing"] = () => attempt(() => req()("./pkg"));
rows["require package main"] = () => attempt(() => req()("./pkg2"));
rows["require package bad json"] = () => attempt(() => req()("./pkg3"));
rows["require exports"] = () => [attempt(() => req()("dep")), attempt(() => req()("dep/sub")), attempt(() => req()("dep/package.json"))];
rows["require esm"] = () => attempt(() => typeof req()("./esm.mjs"));
rows["require throws at load"] = () => { const r = req(); const first = attempt(() => r("./throws.js")); const cached = Object.keys(r.cache).filter((k) => k.endsWith("throws.js")).length; return [first, cached]; };
rows["require syntax error"] = () => { const r = attempt(() => req()("./syntax.js")); return [r[0], r[1]]; };
rows["require cycle"] = () => attempt(() => req()("./cycle1.js"));
rows["require bad args"] = () => [attempt(() => req()(1)), attempt(() => req()("")), attempt(() => req()()), attempt(() => req()(null))];
rows["require.resolve"] = () => [attempt(() => rel(req().resolve("./a"))), attempt(() => rel(req().resolve("dep"))), attempt(() => req().resolve("fs")), attempt(() => req().resolve("node:fs")), attempt(() => rel(req().resolve("./a", { paths: [setup()] }))), attempt(() => req().resolve("./a", { paths: "x" })), attempt(() => req().resolve("nothing")), attempt(() => req().resolve(1)), attempt(() => rel(req().resolve("dep", { paths: [path.join(setup(), "pkg2")] })))];
rows["require.resolve.paths"] = () => [req().resolve.paths("fs"), req().resolve.paths("./x").map(rel), req().resolve.paths("dep").slice(0, 2).map(rel)];
rows["require.extensions custom"] = () => { Module._extensions[".custom"] = (m, f) => { m._compile(fs.readFileSync(f, "utf8"), f); }; const r = attempt(() => req()("./ext.custom")); delete Module._extensions[".custom"]; return r; };
rows["Module statics"] = () => [Object.keys(Module).sort(), typeof Module._load, typeof Module._resolveFilename, typeof Module._findPath, typeof Module._nodeModulePaths, typeof Module._initPaths, typeof Module._preloadModules, typeof Module.runMain, Module.wrap("x"), Module.wrapper, Object.keys(Module._extensions), typeof Module._cache, typeof Module._pathCache, Module.globalPaths.length > 0];
rows["Module builtinModules"] = () => [Module.builtinModules.includes("fs"), Module.builtinModules.includes("node:test"), Module.builtinModules.includes("test"), Module.builtinModules.filter((m) => m.startsWith("_")).sort(), Module.builtinModules.length];
rows["Module.isBuiltin"] = () => ["fs", "node:fs", "fs/promises", "node:test", "test", "node:nothing", "nothing", "internal/util", "", 1, "_http_agent", "sys", "wasi", "node:sea", "sea"].map((m) => attempt(() => Module.isBuiltin(m)));
rows["Module.createRequire bad"] = () => [attempt(() => typeof Module.createRequire("relative")), attempt(() => typeof Module.createRequire(1)), attempt(() => typeof Module.createRequire("file:///x/y.js")), attempt(() => typeof Module.createRequire(new URL("file:///x/y.js"))), attempt(() => typeof Module.createRequire("/dir/"))];
rows["Module._nodeModulePaths"] = () => [Module._nodeModulePaths("/a/b/node_modules/c"), Module._nodeModulePaths("/"), Module._nodeModulePaths("a/b").length > 0];
rows["Module._resolveFilename"] = () => [attempt(() => Module._resolveFilename("fs")), attempt(() => Module._resolveFilename("nothing", null)), attempt(() => rel(Module._resolveFilename("./a", { id: ".", filename: path.join(setup(), "x.js"), paths: [] })))];
rows["new Module"] = () => { const m = new Module("id", null); return [m.id, m.exports, m.parent, m.filename, m.loaded, m.children, m.paths, Object.keys(m).sort(), typeof m.require, typeof m._compile, typeof m.load]; };
rows["Module#_compile"] = () => { const m = new Module("/x/y.js"); m.filename = "/x/y.js"; m.paths = []; const r = m._compile("module.exports = [typeof require, __filename, __dirname, typeof exports, this === exports]", "/x/y.js"); return [r, m.exports]; };
// An HTML close comment opens a line of a sloppy script, also the body's first line (after blanks
// and comments on it); elsewhere "-->" is a decrement and a comparison.
rows["Module#_compile html comments"] = () => ["--> note\nmodule.exports = 1", " \t--> note\nmodule.exports = 2", "/* a */ /* b */ --> note\nmodule.exports = 3",
  "/* a\n */ --> note\nmodule.exports = 4", "module.exports = 5\n  --> note", "<!-- note\nmodule.exports = 6", "--> note\r\nmodule.exports = 7",
  "#!/usr/bin/env node\n--> note\nmodule.exports = 8", "let x = 2; x --> 1\nmodule.exports = x", "module.exports = [new Error('e').stack.split('\\n')[1].match(/:(\\d+):(\\d+)/).slice(1)]\n--> x"]
  .map((body) => { const m = new Module("/x/html.js"); m.filename = "/x/html.js"; m.paths = []; try { m._compile(body, "/x/html.js"); return ["ok", m.exports]; } catch (error) { return [error.name]; } });
rows["Module.findSourceMap"] = () => [Module.findSourceMap("/nothing"), typeof Module.SourceMap, attempt(() => new Module.SourceMap({ version: 3, sources: ["a.js"], names: [], mappings: "AAAA" }).findEntry(0, 0))];
rows["Module.syncBuiltinESMExports"] = () => typeof Module.syncBuiltinESMExports();
rows["require.cache delete reloads"] = () => { const r = req(); const f = r.resolve("./a"); const one = r(f); delete r.cache[f]; const two = r(f); return one === two; };
rows["require.main"] = () => [typeof require.main, require.main === module];
rows["module.require"] = () => [attempt(() => typeof module.require("fs")), attempt(() => module.require(1)), attempt(() => module.require(""))];
// import() in code that eval or node:vm runs with no script of ours below it on the stack (straight
// from a promise job or a timer) has no referrer: node refuses it; called from a script it resolves.
// Each case has a text of its own: node's engine reuses an indirect eval's compiled code, with the
// referrer of its first caller, for the same text.
const settled = (promise) => Promise.resolve(promise).then((ns) => ["ok", typeof ns.readFile], (error) => [error.name, error.code, error.message]);
rows["import() from eval and vm code"] = () => {
  const vm = require("vm");
  const code = (n) => `import("node:fs") /* ${n} */`;
  return Promise.all([
    settled(Promise.resolve(code(1)).then(eval)),
    settled(Promise.resolve(code(2)).then(eval.bind(null))),
    settled(Promise.resolve('import("./nothing.mjs")').then(eval)),
    settled(Promise.resolve(code(3)).then((text) => vm.runInThisContext(text))),
    settled(new Promise((resolve) => setTimeout((text) => resolve(eval(text)), 0, code(4)))),
    settled(new Promise((resolve) => { globalThis.importFromTimer = resolve; setTimeout(eval, 0, `importFromTimer(${code(5)})`); })),
    settled(eval(code(6))),
    settled((0, eval)(code(7))),
    settled([code(8)].map(eval)[0]),
    settled(Promise.resolve().then(new Function(`return ${code(9)}`))),
  ]);
};
// The registry holds a module per path and type: import(x) and import(x, {with: {type: "json"}})
// are two loads in either order (a JavaScript file read as JSON fails), and the same type again is
// the same module, from import() and from a static import alike.
const typedFiles = () => {
  const d = path.join(setup(), "typed");
  if (!fs.existsSync(d)) {
    fs.mkdirSync(d);
    for (const name of ["e", "f"]) fs.writeFileSync(path.join(d, name + ".mjs"), "export default 1;");
    fs.writeFileSync(path.join(d, "g.json"), "{\"g\": 1}");
    fs.writeFileSync(path.join(d, "s.mjs"), "import g from './g.json' with { type: 'json' };\nexport default g;");
  }
  return (name) => require("url").pathToFileURL(path.join(d, name)).href;
};
const json = { with: { type: "json" } };
const statuses = (results) => results.map((r) => r.status);
rows["import() keyed by type"] = async () => {
  const at = typedFiles();
  return [
    statuses(await Promise.allSettled([import(at("e.mjs"), json), import(at("e.mjs"))])),
    statuses(await Promise.allSettled([import(at("f.mjs")), import(at("f.mjs"), json)])),
    (await import(at("g.json"), json)) === (await import(at("g.json"), json)),
    (await import(at("s.mjs"))).default === (await import(at("g.json"), json)).default,
  ];
};
// "#name" is read only through the package's "imports": without the map it is not defined for
// import (require finds no module).
rows["import() #name without imports"] = async () => {
  const d = path.join(setup(), "hash");
  fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(d, "package.json"), "{\"name\": \"hash\"}");
  fs.writeFileSync(path.join(d, "a.mjs"), "export default import('#x').then(() => 'ok', (e) => [e.name, e.code, e.message]);");
  fs.writeFileSync(path.join(d, "b.cjs"), "try { require('#x'); } catch (e) { module.exports = e.code; }");
  const url = require("url").pathToFileURL(path.join(d, "a.mjs")).href;
  return [[].concat(await (await import(url)).default).map(rel), require(path.join(d, "b.cjs"))];
};
// An ES module graph whose top-level await waits for the event loop cannot be required: node's
// error names both files.
rows["require esm with top-level await"] = () => {
  fs.writeFileSync(path.join(setup(), "tla.mjs"), "await new Promise((resolve) => setTimeout(resolve, 1)); export default 1;");
  fs.writeFileSync(path.join(setup(), "requires_tla.js"), "module.exports = () => require('./tla.mjs');");
  return [attempt(() => req()("./tla.mjs")), attempt(() => req()("./requires_tla.js")())];
};
// The module of -e and -p code is not in require.cache.
rows["require.cache of -e and -p code"] = () => {
  const run = (...args) => require("child_process").execFileSync(process.execPath, args, { cwd: setup(), encoding: "utf8" }).trim();
  const probe = "JSON.stringify([Object.keys(require.cache), require.cache[process.cwd() + '/[eval]'] === undefined, (process.cwd() + '/[eval]') in require.cache])";
  return [run("-e", `console.log(${probe})`), run("-p", probe)];
};
const resolverText = "a failed resolution throws the resolver's ResolveMessage, \"Cannot find module|package '<specifier>' from '<referrer>'\", without node's require stack";
const differences = {
  "require module fields": "module.loaded is already true while the module's body runs (node sets it once the body has run)",
  "require missing": resolverText,
  "require package main missing": resolverText,
  "require.resolve": resolverText + "; a built-in resolves to its node: name, and the bad paths text names 'option.paths'",
  "Module._resolveFilename": resolverText + "; a built-in resolves to its node: name",
  "require bad json": "the engine's JSON parser words the error",
  "require package bad json": "the runtime's package.json reader words the error",
  "require exports": "a package's package.json is reachable as its ./package.json subpath even when \"exports\" leaves it out",
  "require syntax error": "a file that does not parse fails with the transpiler's BuildMessage",
  "Module statics": "Module also has _stat, constants, enableCompileCache, getCompileCacheDir, wrap and wrapper as own members (node's wrap and wrapper are accessors), and require.extensions has the TypeScript and ES-module extensions",
  "Module.isBuiltin": "node:sea is not one of the runtime's built-in modules",
  "Module.findSourceMap": "a SourceMap entry lists originalSource after originalLine and originalColumn",
  "new Module": "a new Module's filename is its id and its paths are those of its folder; its own keys are those of the runtime's module object",
};
module.exports = { module: "module", rows, differences };
process.on("exit", () => { if (dir) fs.rmSync(dir, { recursive: true, force: true }); });
