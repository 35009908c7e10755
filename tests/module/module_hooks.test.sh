# What require hooks use of node:module: Module.prototype._compile read and replaced (every CommonJS
# file loaded afterwards goes through the replacement, which calls the original), Module._load, a
# script-made module's _compile and load, and module.loaded (already true while the body runs) /
# children / parent / path.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p hooks/lib
echo 'module.exports = { name: __filename.split("/").pop(), loadedDuring: module.loaded };' > hooks/lib/dep.js
echo 'module.exports = "ts:" + (1 as number);' > hooks/lib/typed.ts
echo 'export {};' > hooks/lib/no_hooks.mjs

# case_ <name> <stdout> <stderr piece or ""> <main.js body>
case_() {
  printf '%s\n' "$4" > "hooks/$1.js"
  check_run "$1" 0 "$2" "$3" "hooks/$1.js"
}

case_ compile_hook "function true true
dep.js,typed.ts true ts:1
undefined 2
true" "" 'const Module = require("module");
const original = Module.prototype._compile;
console.log(typeof original, original === module._compile, original.length === 2);
const seen = [];
Module.prototype._compile = function (content, filename) {
  seen.push(filename.split("/").pop());
  return original.call(this, content.replace("name:", "hooked: true, name:"), filename);
};
const dep = require("./lib/dep.js");
const typed = require("./lib/typed.ts");
console.log(seen.join(), dep.hooked, typed);
Module.prototype._compile = original;
delete require.cache[require.resolve("./lib/dep.js")];
console.log(require("./lib/dep.js").hooked, seen.length);
console.log(module._compile === original);'

# A hook a preload installs compiles the entry file too, and ES imports of CommonJS files.
cat > hooks/preload_hook.js <<'EOF2'
const Module = require("module");
const original = Module.prototype._compile;
Module.prototype._compile = function (content, filename) {
  console.log("compile " + filename.split("/").pop());
  return original.call(this, content.replaceAll("HOOK_ME", "hooked"), filename);
};
EOF2
echo 'console.log("HOOK_ME main", require("./lib/dep.js").name);' > hooks/preloaded_main.js
check_kiv preloaded_entry 0 "compile preloaded_main.js
compile dep.js
hooked main dep.js" "" run -r ./hooks/preload_hook.js hooks/preloaded_main.js
echo 'module.exports = { text: "HOOK_ME" };' > hooks/lib/imported.cjs
printf '%s\n' 'import "./preload_hook.js";' 'const ns = await import("./lib/imported.cjs");' 'console.log(ns.default.text);' > hooks/imports_cjs.mjs
check_run imports_cjs 0 "compile imported.cjs
hooked" "" hooks/imports_cjs.mjs

# A hook that does not call the original leaves the module's exports as it set them.
case_ compile_hook_replaces "replaced" "" 'const Module = require("module");
Module.prototype._compile = function () { this.exports = "replaced"; };
console.log(require("./lib/dep.js"));'

case_ load_members "dep.js true true true
ERR_INVALID_ARG_TYPE" "" 'const Module = require("module");
process.chdir(__dirname);
console.log(Module._load("./lib/dep.js", module).name, Module._load("./lib/dep.js", null) === require("./lib/dep.js"),
  Module._load("util") === require("util"), Module._load("node:module") === Module);
try { Module._load(5, module); } catch (e) { console.log(e.code); }'

# A replaced Module._load answers every require, nested ones too, and calls the original.
echo 'module.exports = { inner: require("./dep.js").name };' > hooks/lib/outer.js
case_ load_hook "wrapped inner=dep.js
./lib/outer.js:true ./dep.js:false
dep.js true 3" "" 'const Module = require("module");
const original = Module._load;
const seen = [];
Module._load = function (request, parent, isMain) {
  seen.push(request + ":" + (parent === module && this === Module && isMain === false));
  const exports = original.apply(this, arguments);
  return request === "./lib/outer.js" ? { wrapped: exports } : exports;
};
console.log(Object.keys(require("./lib/outer.js")).join(), "inner=" + require("./lib/outer.js").wrapped.inner);
console.log(seen.slice(0, 2).join(" "));
Module._load = original;
console.log(require("./lib/dep.js").name, Module._load === original, seen.length);'

case_ script_module_compile "virt.js true function dep.js" "" 'const Module = require("module");
const m = new Module(__dirname + "/virt.js", module);
m.filename = __dirname + "/virt.js";
m.paths = Module._nodeModulePaths(__dirname);
m._compile("module.exports = [__filename.split(\"/\").pop(), __dirname.endsWith(\"/hooks\"), typeof require, require(\"./lib/dep.js\").name];", m.filename);
console.log(m.exports.join(" "));'

echo 'module.exports = "special " + __filename.split("/").pop();' > hooks/lib/x.special.js
echo '{ "j": 1 }' > hooks/lib/data.json
case_ prototype_load "false function
dep.js true true true true
throws
via special x.special.js
1
ERR_INVALID_ARG_TYPE" "" 'const Module = require("module");
const m = new Module(__dirname + "/lib/dep.js", module);
console.log(m.loaded, typeof m.load);
m.load(__dirname + "/lib/dep.js");
console.log(m.exports.name, m.exports.loadedDuring, m.loaded, m.filename.endsWith("/lib/dep.js"), m.paths[0] === __dirname + "/lib/node_modules");
try { m.load(__dirname + "/lib/dep.js"); } catch { console.log("throws"); }
Module._extensions[".special.js"] = function (mod, filename) { mod.exports = "via special " + filename.split("/").pop(); };
const s = new Module("s");
s.load(__dirname + "/lib/x.special.js");
console.log(s.exports);
const j = new Module("j");
j.load(__dirname + "/lib/data.json");
console.log(j.exports.j);
try { new Module("k").load(5); } catch (e) { console.log(e.code); }'

case_ module_state "true true true true 1 null true true" "" 'const during = module.loaded;
const dep = require("./lib/dep.js");
const record = require.cache[require.resolve("./lib/dep.js")];
setTimeout(() => console.log([during, dep.loadedDuring, record.loaded, module.loaded, module.children.length,
  module.parent, module.path === __dirname, record.parent === module].map(String).join(" ")));'

# A hook that replaces the module's own _compile and calls the built-in handler gets the file's own
# text, TypeScript too (ts-node compiles it there); without the replacement the built-in loads it.
case_ extension_compile_text "js: module.exports = { name: __filename.spli
ts: module.exports = \"ts:\" + (1 as number);
ts:1 dep.js" "" 'const Module = require("module");
for (const ext of [".js", ".ts"]) {
  const builtin = Module._extensions[ext];
  Module._extensions[ext] = function (m, filename) {
    if (!filename.includes("/lib/")) return builtin(m, filename);
    const compile = m._compile;
    m._compile = function (text, name) {
      console.log(ext.slice(1) + ": " + text.trim().slice(0, 40));
      return compile.call(this, ext === ".ts" ? text.replace(" as number", "") : text, name);
    };
    return builtin(m, filename);
  };
}
const dep = require("./lib/dep.js");
console.log(require("./lib/typed.ts"), dep.name);'

# Module._preloadModules (what --require loads; ts-node calls it) from a parent without a file whose
# search starts in the working directory; Module.runMain called by a script loads a CommonJS entry
# through Module._load as the main module (process.argv[1] by default) and throws its errors, while
# an ES module entry's failure is the program's uncaught error.
echo 'console.log("preloaded by", module.parent.id, module.parent.filename);' > hooks/pre.js
echo 'console.log("entry", require.main === module, process.argv.length);' > hooks/entry.js
echo 'throw new Error("entry broke");' > hooks/broken.js
echo 'throw new Error("module entry broke");' > hooks/broken.mjs
case_ preload_and_run_main "undefined
preloaded by internal/preload null
entry true 2
runMain threw entry broke" "" 'const Module = require("module");
console.log(Module._preloadModules("not a list"));
Module._preloadModules(["./hooks/pre.js"]);
process.argv = [process.argv[0], __dirname + "/entry.js"];
Module.runMain();
try { Module.runMain(__dirname + "/broken.js"); } catch (e) { console.log("runMain threw", e.message); }'
printf 'require("module").runMain(__dirname + "/broken.mjs");\nconsole.log("returned");\n' > hooks/run_module_entry.js
check_run run_module_entry 1 "returned" "module entry broke" hooks/run_module_entry.js


# The lookup folders a resolver hook asks for (null for a built-in, the parent's folder for a
# relative request, a copy of the parent's paths otherwise), the folder test, and the loader-hook
# and compile-cache entry points that packages call unconditionally.
case_ lookup_paths 'fs null
node-fetch null
./a ["/x"]
./a ["."]
.. ["."]
.a []
a ["/p"]
a []
copy true
stat 1 0 -1
undefined undefined undefined undefined {"FAILED":0,"ENABLED":1,"ALREADY_ENABLED":2,"DISABLED":3}' "" 'const Module = require("module");
const rows = [["fs", {}], ["node-fetch", {}], ["./a", { filename: "/x/y.js" }], ["./a", {}], ["..", null], [".a", {}], ["a", { paths: ["/p"] }], ["a", undefined]];
for (const [request, parent] of rows) console.log(request, JSON.stringify(Module._resolveLookupPaths(request, parent)));
const paths = ["/q"];
console.log("copy", Module._resolveLookupPaths("b", { paths }) !== paths);
console.log("stat", Module._stat(__dirname), Module._stat(__filename), Module._stat(__dirname + "/none"));
console.log(Module.register("./lib/no_hooks.mjs", require("node:url").pathToFileURL(__filename)), Module.syncBuiltinESMExports(), Module.enableCompileCache(), Module.getCompileCacheDir(), JSON.stringify(Module.constants.compileCacheStatus));'

exit $((failures > 0))
