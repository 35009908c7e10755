# CommonJS modules: `kiv run` on small fixture trees, comparing the exit code, the standard output
# exactly and, for errors, a piece of standard error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# The entry file's module object, its names and the module object of a required file.
mkdir -p names/lib
cat > names/main.js <<'EOF2'
const child = require("./lib/child.js");
require("./lib/child.js");
console.log(module.id, __filename.endsWith("/names/main.js"), __dirname.endsWith("/names"), __dirname + "/main.js" === __filename);
console.log(require.main === module, module.loaded, this === module.exports, typeof module.require, module.require === require, process.mainModule === module);
console.log(child.id.endsWith("/names/lib/child.js"), child.parentIsMain, child.dirname.endsWith("/names/lib"));
console.log(module.children.length, module.children[0] === require.cache[require.resolve("./lib/child.js")]);
console.log(module.paths[0] === __dirname + "/node_modules", module.paths.at(-1), module.parent);
EOF2
cat > names/lib/child.js <<'EOF2'
module.exports = { id: module.id, parentIsMain: module.parent === require.main && process.mainModule === require.main, dirname: __dirname };
EOF2
check_run names 0 ". true true true
true true true function true true
true true true
1 true
true /node_modules null" "" names/main.js

# process.mainModule is the entry's module, as node sets it; an ES module entry and --eval text have
# none, and neither does a CommonJS file that entry loads.
mkdir -p main_module
echo 'import "./child.cjs"; console.log("esm", process.mainModule);' > main_module/entry.mjs
echo 'console.log("child", process.mainModule);' > main_module/child.cjs
check_run main_module_esm 0 "child undefined
esm undefined" "" main_module/entry.mjs
check_kiv main_module_eval 0 "undefined" "" -e 'console.log(process.mainModule)'

# module.exports forms seen from ES modules: default and named exports.
mkdir -p forms
cat > forms/object.cjs <<'EOF2'
module.exports = { a: 1, b() { return 2; }, "dash-name": 3 };
EOF2
cat > forms/members.cjs <<'EOF2'
exports.x = "x";
exports.y = "y";
EOF2
cat > forms/number.cjs <<'EOF2'
module.exports = 5;
EOF2
cat > forms/marked.cjs <<'EOF2'
Object.defineProperty(exports, "__esModule", { value: true });
exports.default = "the default";
exports.named = "named";
EOF2
cat > forms/hidden.cjs <<'EOF2'
Object.defineProperty(exports, "hidden", { value: "h", enumerable: false });
exports.shown = "s";
EOF2
cat > forms/hidden-marked.cjs <<'EOF2'
Object.defineProperty(exports, "__esModule", { value: true });
Object.defineProperty(exports, "hidden", { value: "h", enumerable: false });
Object.defineProperty(exports, "getter", { get: () => "g", enumerable: false });
EOF2
cat > forms/main.mjs <<'EOF2'
import { hidden, shown } from "./hidden.cjs";
import { hidden as markedHidden, getter } from "./hidden-marked.cjs";
console.log(hidden, shown, markedHidden, getter);
import object, { a, b, "dash-name" as dash } from "./object.cjs";
import * as members from "./members.cjs";
import five from "./number.cjs";
import marked, { named } from "./marked.cjs";
console.log(object.a, a, b(), dash);
console.log(members.x, members.y, members.default.x, Object.keys(members).sort().join());
console.log(five, marked, named);
EOF2
check_run forms 0 "undefined s h undefined
1 1 2 3
x y x default,x,y
5 the default named" "" forms/main.mjs

# Names re-exported from packages: TypeScript's __exportStar of a package (its main, or its exports
# map) and of a relative file, module.exports = require("pkg"), and a package that is not there.
mkdir -p reexports/node_modules/inner/lib reexports/node_modules/mapped/dist reexports/node_modules/whole
echo '{ "main": "./lib/main.js" }' > reexports/node_modules/inner/package.json
cat > reexports/node_modules/inner/lib/main.js <<'EOF2'
const values = { viaGetter: "g" };
exports.fromInner = "i";
Object.defineProperty(exports, "viaGetter", { enumerable: true, get: function () { return values.viaGetter; } });
EOF2
echo '{ "exports": { "require": "./dist/index.cjs", "import": "./dist/index.mjs" } }' > reexports/node_modules/mapped/package.json
echo 'exports.fromMapped = "m";' > reexports/node_modules/mapped/dist/index.cjs
echo 'export const wrong = 1;' > reexports/node_modules/mapped/dist/index.mjs
echo 'exports.fromWhole = "w";' > reexports/node_modules/whole/index.js
echo 'exports.fromLocal = "l";' > reexports/local.js
cat > reexports/star.cjs <<'EOF2'
var __exportStar = function (m, exports) { for (var p in m) if (p !== "default" && !(p in exports)) exports[p] = m[p]; };
Object.defineProperty(exports, "__esModule", { value: true });
__exportStar(require("inner"), exports);
__exportStar(require("mapped"), exports);
__exportStar(require("./local"), exports);
try { __exportStar(require("absent-package"), exports); } catch {}
exports.own = "o";
EOF2
echo 'module.exports = require("whole");' > reexports/whole.cjs
cat > reexports/main.mjs <<'EOF2'
import { fromInner, viaGetter, fromMapped, fromLocal, own } from "./star.cjs";
import { fromWhole } from "./whole.cjs";
import * as star from "./star.cjs";
console.log(fromInner, viaGetter, fromMapped, fromLocal, own, fromWhole, "wrong" in star);
EOF2
check_run reexports 0 "i g m l o w false" "" reexports/main.mjs

# Re-export chains of any depth (eleven files here) and a cycle of two files that re-export each other.
mkdir -p rechain
for i in 0 1 2 3 4 5 6 7 8 9; do echo "exports.level$i = $i; module.exports = require('./chain$((i + 1)).cjs');" > rechain/chain$i.cjs; done
echo 'exports.deepest = "d";' > rechain/chain10.cjs
for pair in "a b" "b a"; do
  set -- $pair
  printf '%s\n' "exports.from$1 = \"$1\";" 'var __exportStar = function (m, e) { for (var p in m) if (!(p in e)) e[p] = m[p]; };' \
    "__exportStar(require(\"./cycle_$2.cjs\"), exports);" > rechain/cycle_$1.cjs
done
cat > rechain/main.mjs <<'EOF2'
import { deepest } from "./chain0.cjs";
import * as chain from "./chain0.cjs";
import { froma, fromb } from "./cycle_a.cjs";
import * as b from "./cycle_b.cjs";
console.log(deepest, Object.keys(chain).join());
console.log(froma, fromb, Object.keys(b).join());
EOF2
check_run rechain 0 "d deepest,default,level0,level1,level2,level3,level4,level5,level6,level7,level8,level9
a b default,froma,fromb" "" rechain/main.mjs

# The same marked exports in a .js file of a package of type "module" (run as CommonJS for its names):
# the whole exports object is the default export.
mkdir -p typed
echo '{ "type": "module" }' > typed/package.json
cp forms/marked.cjs typed/marked.js
cat > typed/main.js <<'EOF2'
import marked from "./marked.js";
console.log(typeof marked, marked.default, marked.named);
EOF2
check_run typed 0 "object the default named" "" typed/main.js

# require() of ES modules: the namespace with __esModule, a "module.exports" export, and the error
# for a module that waits at top level.
mkdir -p esm
cat > esm/plain.mjs <<'EOF2'
export const value = 42;
export default "dflt";
EOF2
cat > esm/replaced.mjs <<'EOF2'
const api = { kind: "replaced" };
export { api as "module.exports" };
EOF2
cat > esm/waits.mjs <<'EOF2'
await new Promise((resolve) => setTimeout(resolve, 1));
export const late = 1;
EOF2
echo 'export const leaf = 3;' > esm/leaf.ts
echo 'import { leaf } from "./leaf.ts"; export const twice: number = leaf * 2;' > esm/later.ts
cat > esm/main.cjs <<'EOF2'
// After the entry has loaded, a required ES module's own imports still load at once.
setTimeout(() => console.log("later", require("./later.ts").twice), 1);
const plain = require("./plain.mjs");
console.log(plain.value, plain.default);
console.log(require("./replaced.mjs").kind);
try {
  require("./waits.mjs");
} catch (error) {
  console.log(error.constructor.name, error.code, error.message.includes("waits.mjs"));
}
EOF2
check_run esm 0 '42 dflt
replaced
Error ERR_REQUIRE_ASYNC_MODULE true
later 6' "" esm/main.cjs

# require.cache: a deleted entry is loaded again; JSON files; a body that throws is not cached.
mkdir -p cache
cat > cache/counter.js <<'EOF2'
globalThis.loads = (globalThis.loads || 0) + 1;
module.exports = { loads: globalThis.loads };
EOF2
cat > cache/data.json <<'EOF2'
{ "name": "data", "list": [1, 2] }
EOF2
cat > cache/fails.js <<'EOF2'
globalThis.failures = (globalThis.failures || 0) + 1;
throw new Error("fails " + globalThis.failures);
EOF2
cat > cache/main.js <<'EOF2'
const path = require.resolve("./counter.js");
console.log(require("./counter.js").loads, require("./counter.js").loads, path in require.cache);
delete require.cache[path];
console.log(path in require.cache, require("./counter.js").loads);
const data = require("./data.json");
console.log(data.name, data.list.length, require("./data.json") === data);
for (let i = 0; i < 2; i++) {
  try { require("./fails.js"); } catch (error) { console.log(error.message, require.resolve("./fails.js") in require.cache); }
}
EOF2
check_run cache 0 "1 1 true
false 2
data 2 true
fails 1 false
fails 2 false" "" cache/main.js

# Dynamic import() from a CommonJS file, and a CommonJS file imported and then required once.
mkdir -p dynamic
cat > dynamic/once.cjs <<'EOF2'
globalThis.onceRuns = (globalThis.onceRuns || 0) + 1;
exports.runs = () => globalThis.onceRuns;
EOF2
cat > dynamic/esm.mjs <<'EOF2'
export const from = "esm";
EOF2
cat > dynamic/computed.cjs <<'EOF2'
for (const key of ["p", "q"]) exports[key] = key.toUpperCase();
EOF2
cat > dynamic/main.cjs <<'EOF2'
import("./esm.mjs").then(async (ns) => {
  console.log(ns.from);
  const imported = await import("./once.cjs");
  const required = require("./once.cjs");
  console.log(imported.default === required, imported.runs(), required.runs());
  // Names made at run time: importable by name once the file was required first.
  require("./computed.cjs");
  const computed = await import("./computed.cjs");
  console.log(computed.p, computed.q, Object.keys(computed).join());
});
EOF2
check_run dynamic 0 "esm
true 1 1
P Q default,p,q" "" dynamic/main.cjs

# Module._extensions: a custom handler, its removal, and the default handlers' receiver check.
mkdir -p extensions
echo "hello text" > extensions/note.txt
cat > extensions/main.js <<'EOF2'
const Module = require("node:module");
console.log(require.extensions === Module._extensions, Object.keys(Module._extensions).join());
Module._extensions[".txt"] = function (module, filename) {
  console.log(this === module, filename.endsWith("/note.txt"));
  module.exports = require("node:module") ? "text:" + filename.slice(-8) : "";
};
console.log(require("./note.txt"));
delete require.cache[require.resolve("./note.txt")];
delete Module._extensions[".txt"];
const afterDelete = require("./note.txt");
console.log("after delete:", JSON.stringify(afterDelete.default ?? afterDelete));
try { Module._extensions[".js"]({}, "x"); } catch (error) { console.log(error.message); }
// The built-in TypeScript loader registered for ".js"; a number or a key without the dot changes nothing.
Module._extensions[".js"] = Module._extensions[".ts"];
Module._extensions[".txt"] = 5;
Module._extensions["txt"] = () => { throw new Error("never"); };
console.log(require("./typed.js"), Module._extensions[".txt"], JSON.stringify(require("./other.txt").default ?? "text"));
EOF2
echo 'const n: number = 7; module.exports = n * 6;' > extensions/typed.js
echo "other" > extensions/other.txt
check_run extensions 0 "true .js,.json,.node,.ts,.cts,.mjs,.mts
true true
text:note.txt
after delete: \"hello text\\n\"
Module._extensions['.js'] must be called with a CommonJS module object
42 5 \"other\\n\"" "" extensions/main.js

# Cycles: CommonJS gets the partly filled exports; an ES module and a CommonJS file import each other.
mkdir -p cycle
cat > cycle/a.js <<'EOF2'
exports.early = "a-early";
const b = require("./b.js");
exports.late = "a-late";
console.log("a sees", b.fromB, b.sawEarly, b.sawLate);
EOF2
cat > cycle/b.js <<'EOF2'
const a = require("./a.js");
module.exports = { fromB: "b", sawEarly: a.early, sawLate: a.late };
EOF2
check_run cycle 0 "a sees b a-early undefined" "" cycle/a.js

# A name the partly filled exports lack warns while their module runs, as in node; what they have
# and Object.prototype's members read as usual, and the warning prototype goes with the module's end.
mkdir -p cycle_warning
cat > cycle_warning/a.js <<'EOF2'
process.on("warning", (w) => console.log("warning:", w.message));
exports.early = 1;
require("./b.js");
process.nextTick(() => console.log("after:", Object.getPrototypeOf(exports) === Object.prototype, exports.missing));
EOF2
cat > cycle_warning/b.js <<'EOF2'
const a = require("./a.js");
console.log("b:", a.early, typeof a.toString, a.__esModule, a.notYet);
EOF2
check_run cycle_warning 0 "b: 1 function undefined undefined
warning: Accessing non-existent property 'notYet' of module exports inside circular dependency
after: true undefined" "" cycle_warning/a.js

# CommonJS entry -> ES module -> the entry again: the ES module sees the exports as they stand.
mkdir -p mixed
cat > mixed/a.cjs <<'EOF2'
exports.before = "set before require";
const b = require("./b.mjs");
exports.after = "set after";
console.log("a got", b.fromB, b.seen);
EOF2
cat > mixed/b.mjs <<'EOF2'
import a from "./a.cjs";
export const fromB = "b";
export const seen = a.before + "/" + a.after;
EOF2
check_run mixed-cjs-first 0 "a got b set before require/undefined" "" mixed/a.cjs
# ES entry -> CommonJS -> the entry again: its bindings are not initialised yet.
cat > mixed/e.mjs <<'EOF2'
import c from "./c.cjs";
export const value = "e-value";
console.log("e sees", c.got);
EOF2
cat > mixed/c.cjs <<'EOF2'
let got;
try { got = require("./e.mjs").value; } catch (error) { got = error.name; }
module.exports = { got };
EOF2
check_run mixed-esm-first 0 "e sees ReferenceError" "" mixed/e.mjs

# Lookup paths and resolution.
mkdir -p paths/node_modules/pkg
echo '{ "name": "pkg", "main": "entry.js" }' > paths/node_modules/pkg/package.json
echo 'module.exports = "pkg main";' > paths/node_modules/pkg/entry.js
mkdir -p paths/other/node_modules/only
echo 'module.exports = "only";' > paths/other/node_modules/only/index.js
cat > paths/main.js <<'EOF2'
const Module = require("module");
console.log(require("pkg"), require.resolve("pkg").endsWith("/paths/node_modules/pkg/entry.js"));
console.log(Module._nodeModulePaths("/a/node_modules/b").join(" "));
console.log(Module._nodeModulePaths(new String("/a")).join(" "));
try { Module._nodeModulePaths(1); } catch (error) { console.log(error.name, error.code, error.message); }
console.log(require.resolve.paths("fs"), require.resolve.paths("./x")[0] === __dirname);
console.log(require.resolve.paths("pkg")[0] === __dirname + "/node_modules", JSON.stringify(require.resolve.paths.call({}, "x")));
console.log(require.resolve("only", { paths: [__dirname + "/other"] }).endsWith("/other/node_modules/only/index.js"));
const fromElsewhere = Module.createRequire(__dirname + "/node_modules/pkg/entry.js");
console.log(fromElsewhere("./entry.js"), typeof Module.builtinModules.length, Module.isBuiltin("node:fs"));
console.log(Module.builtinModules.every((name, i, all) => i === 0 || all[i - 1] < name));
try { require("./missing.js"); } catch (error) { console.log(error.message.startsWith("Cannot find module './missing.js'")); }
EOF2
check_run paths 0 "pkg main true
/a/node_modules/b/node_modules /a/node_modules /node_modules
/a/node_modules /node_modules
TypeError ERR_INVALID_ARG_TYPE Expected path to be a string for 'nodeModulePaths'.
null true
true []
true
pkg main number true
true
true" "" paths/main.js

# createRequire from an ES module's URL, and node:module imported by an ES module.
mkdir -p create
echo 'module.exports = { from: "cjs" };' > create/lib.cjs
cat > create/main.mjs <<'EOF2'
import { createRequire } from "node:module";
import Module, { builtinModules } from "module";
const require = createRequire(import.meta.url);
console.log(require("./lib.cjs").from, require.resolve("./lib.cjs").endsWith("/create/lib.cjs"), require.cache[require.resolve("./lib.cjs")].loaded);
console.log(typeof Module._extensions, builtinModules.includes("fs"), Module.createRequire === createRequire);
EOF2
check_run create 0 "cjs true true
object true true" "" create/main.mjs

# Module objects made by scripts, _compile, a replaced Module.wrapper and Module._resolveFilename.
mkdir -p objects
cat > objects/main.js <<'EOF2'
const Module = require("module");
const m = new Module("x");
console.log(m.id, m.parent, m.loaded, typeof m.exports, m.filename, m.path === "");
m.id = 5; m.paths = 5;
console.log(typeof m.id, m.id, m.paths);
const c = new Module(__dirname + "/virtual.js");
console.log(c._compile.call({}, "x", "y"));
c._compile("module.exports = [__filename.slice(-10), typeof require, module.loaded];", __dirname + "/virtual.js");
console.log(c.exports.join(" "), c.loaded);
console.log(Module.wrap("X"));
Module.wrapper[0] = "(function (exports, require, module, __filename, __dirname) { const wrapped = 'yes'; ";
console.log(require("./after.js"), Module.wrap("Y").startsWith("(function (exports, require, module, __filename, __dirname) { const wrapped"));
const r = Module._resolveFilename;
Module._resolveFilename = function (request, parent, isMain) { return request === "alias" ? r.call(this, "./after.js", parent, isMain) : r.apply(this, arguments); };
console.log(require("alias"), require.resolve("alias").endsWith("/after.js"));
Module._resolveFilename = r;
try { require("alias"); } catch (e) { console.log("restored", e.message.startsWith("Cannot find")); }
EOF2
echo 'module.exports = typeof wrapped === "string" ? wrapped : "no";' > objects/after.js
check_run objects 0 'x undefined false object x true
string 5 5
undefined
virtual.js function true true
(function (exports, require, module, __filename, __dirname) { X
});
yes true
yes true
restored true' "" objects/main.js

# Failures of require: a table of bad ids and files.
mkdir -p errors
echo '{ bad json' > errors/bad.json
cat > errors/main.js <<'EOF2'
for (const id of [5, "", "./bad.json", "./nope", "nope-pkg", "node:nope"]) {
  try { require(id); console.log("no error", id); } catch (e) { console.log(JSON.stringify(id), e.name, e.code, e.message.replace(__dirname, "<dir>")); }
}
try { require.resolve("x", { paths: "nope" }); } catch (e) { console.log(e.code); }
EOF2
check_run errors 0 "5 TypeError ERR_INVALID_ARG_TYPE The \"id\" argument must be of type string. Received type number (5)
\"\" TypeError ERR_INVALID_ARG_VALUE The argument 'id' must be a non-empty string. Received ''
\"./bad.json\" SyntaxError undefined <dir>/bad.json: JSON Parse error: Expected '}'
\"./nope\" ResolveMessage MODULE_NOT_FOUND Cannot find module './nope' from '<dir>/main.js'
\"nope-pkg\" ResolveMessage MODULE_NOT_FOUND Cannot find package 'nope-pkg' from '<dir>/main.js'
\"node:nope\" ResolveMessage ERR_UNKNOWN_BUILTIN_MODULE No such built-in module: node:nope
ERR_INVALID_ARG_VALUE" "" errors/main.js

# import.meta inside a CommonJS file (the wrapper's sixth parameter).
mkdir -p meta
printf 'module.exports = 1;\nconsole.log(import.meta.path === __filename, typeof import.meta.require, import.meta.require("./meta.cjs"));\n' > meta/meta.cjs
check_run meta 0 "true function 1" "" meta/meta.cjs

# A CommonJS entry that throws exits 1 with the error.
mkdir -p throws
echo 'throw new Error("cjs boom");' > throws/main.cjs
check_run throws 1 "" "cjs boom" throws/main.cjs

# Module.runMain replaced by a preload starts the entry point (the replacement calls the built-in);
# replaced later, it only changes what Module.runMain reads.
mkdir -p run_main
cat > run_main/patch.cjs <<'EOF2'
const Module = require("module");
const original = Module.runMain;
Module.runMain = function (main) {
  console.log("patched", typeof main, original.name, original.length);
  return original(main);
};
EOF2
cat > run_main/main.cjs <<'EOF2'
const Module = require("module");
console.log("main");
Module.runMain = () => console.log("never");
console.log(typeof Module.runMain, Module.runMain.name === "runMain");
EOF2
echo 'Module = require("module"); Module.runMain = 5; console.log(Module.runMain.name); throw new Error("entry failed");' > run_main/throws.cjs
check_kiv run_main 0 "patched string runMain 2
main
function false" "" --require ./run_main/patch.cjs run_main/main.cjs
check_kiv run_main_plain 0 "main
function false" "" run_main/main.cjs
check_kiv run_main_throws 1 "runMain" "entry failed" run_main/throws.cjs
echo 'require("module").runMain = () => { throw new Error("runMain broke"); };' > run_main/broken.cjs
check_kiv run_main_broken 1 "" "runMain broke" --require ./run_main/broken.cjs run_main/main.cjs

# module.parent: reading or writing it warns once (DEP0144) only under --pending-deprecation.
mkdir -p parent
cat > parent/main.cjs <<'EOF2'
process.on("warning", (w) => console.log(w.name, w.code, w.message));
console.log(module.parent);
module.parent = undefined;
require("./child.cjs");
EOF2
echo 'console.log(module.parent === require.main);' > parent/child.cjs
check_run parent_plain 0 "null
true" "" parent/main.cjs
check_kiv parent_pending 0 "null
true
DeprecationWarning DEP0144 module.parent is deprecated due to accuracy issues. Please use require.main to find program entry point instead." "" --pending-deprecation parent/main.cjs

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
