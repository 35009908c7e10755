# import.meta, the script-facing resolution functions (import.meta.resolve / resolveSync, Kiv.resolve /
# resolveSync), preloads and the debugger settings: `kiv run` on small fixture trees, comparing the exit
# code, the standard output exactly and, for errors, a piece of standard error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
unset KIV_INSPECT KIV_INSPECT_CONNECT_TO HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET

# The fields of import.meta, derived from the module's URL (a directory name with a space shows the
# escape in `url` and the decoded path everywhere else).
mkdir -p "a b/node_modules/pkg"
cat > "a b/fields.mjs" <<'EOF'
const m = import.meta;
console.log(m.url);
console.log(m.path, m.filename === m.path, m.dir, m.dirname === m.dir, m.file);
console.log(m.dir === m.dir, m.env === process.env, Object.prototype.toString.call(m), Object.getPrototypeOf(m), Object.create(m).url);
console.log(Object.keys(m).length, "url" in m, typeof m.resolve, m.resolve.length, typeof m.resolveSync);
m.main = false;
console.log(m.main, (await import("./other.mjs")).main);
EOF
echo 'export const main = import.meta.main;' > "a b/other.mjs"
check_kiv fields 0 "file://$work/a%20b/fields.mjs
$work/a b/fields.mjs true $work/a b true fields.mjs
true true [object ImportMeta] null undefined
0 true function 0 function
true false" "" run "a b/fields.mjs"

# Nothing converts import.meta to a string or a number, as in node (the prototype of its fields has
# none of its own): import(import.meta) rejects with a TypeError, where it looked for a module named
# "[object ImportMeta]". The output is node's.
cat > "a b/convert.mjs" <<'EOF'
const m = import.meta;
const attempt = (f) => { try { return String(f()); } catch (e) { return e.constructor.name; } };
console.log(attempt(() => `${m}`), attempt(() => +m), "toString" in m, "hasOwnProperty" in m, m.__proto__);
await import(m).then(() => console.log("imported"), (e) => console.log("import:", e.constructor.name));
EOF
printf 'TypeError TypeError false false undefined\nimport: TypeError\n' > convert.out
check_kiv convert 0 "$(cat convert.out)" "" run "a b/convert.mjs"
check_node_output "a b/convert.mjs" convert.out

# A prototype set on import.meta is the one read back; the fields stay (now its own properties).
cat > "a b/set_prototype.mjs" <<'EOF'
const m = import.meta, proto = { extra: 1 };
Object.setPrototypeOf(m, null);
console.log(Object.getPrototypeOf(m), m.file);
Object.setPrototypeOf(m, proto);
console.log(Object.getPrototypeOf(m) === proto, m.extra, m.file, typeof m.resolve, m.dir === m.dir, "url" in m);
console.log(typeof m.main, Object.keys(m).length);
EOF
check_kiv set_prototype 0 "null set_prototype.mjs
true 1 set_prototype.mjs function true true
boolean 0" "" run "a b/set_prototype.mjs"

# import.meta.resolve: URLs for paths (nothing looked up), built-in names unchanged, packages to file URLs.
echo '{"name":"pkg","main":"main.js"}' > "a b/node_modules/pkg/package.json"
echo 'module.exports = 1;' > "a b/node_modules/pkg/main.js"
cat > "a b/resolve.mjs" <<'EOF'
const r = (...a) => { try { return import.meta.resolve(...a); } catch (e) { return String(e); } };
console.log(r("./x.js"));
console.log(r("../up.js"));
console.log(r("node:fs"), r("kiv:test"), r("fs"));
console.log(r("pkg"));
console.log(import.meta.resolve.call({ path: "/p/m.js" }, "./y"));
console.log(r.call(null, "./y"), "|", (() => { try { return import.meta.resolve.call({}, "./y"); } catch (e) { return String(e); } })());
console.log(r("./z.js", "/base/dir/file.js"), r("./z.js", { paths: ["/other/m.js"] }));
console.log(r("missing-package-xyz"));
EOF
check_kiv resolve 0 "file://$work/a%20b/x.js
file://$work/up.js
node:fs kiv:test node:fs
file://$work/a%20b/node_modules/pkg/main.js
file:///p/y
file://$work/a%20b/y | TypeError: import.meta.resolve must be bound to an import.meta object
file:///base/dir/z.js file:///other/z.js
ResolveMessage: Cannot find package 'missing-package-xyz' from '$work/a b/resolve.mjs'" "" run "a b/resolve.mjs"

# import.meta.resolveSync: paths, its receiver forms and argument errors.
echo 'export {}' > "a b/dep.mjs"
mkdir -p lookup && echo 'export {}' > lookup/found.mjs
cat > "a b/resolve_sync.mjs" <<'EOF'
const r = (f) => { try { return f(); } catch (e) { return String(e); } };
console.log(import.meta.resolveSync("./dep.mjs"));
console.log(r(() => import.meta.resolveSync("./found.mjs", { paths: [process.argv[2] + "/lookup/"] })));
console.log(r(() => import.meta.resolveSync()), "|", r(() => import.meta.resolveSync(null)));
console.log(r(() => import.meta.resolveSync.call(5, "./dep.mjs")));
console.log(import.meta.resolveSync("fs"), import.meta.resolveSync("pkg"));
console.log(import.meta.resolveSync("./dep.mjs?raw=1"));
EOF
check_kiv resolve_sync 0 "$work/a b/dep.mjs
$work/lookup/found.mjs
TypeError: expects a string | TypeError: expects a string
TypeError: import.meta.resolveSync must be bound to an import.meta object
node:fs $work/a b/node_modules/pkg/main.js
$work/a b/dep.mjs?raw=1" "" run "a b/resolve_sync.mjs" "$work"

# Kiv.resolveSync and Kiv.resolve: argument errors, built-in names, queries, failures as ResolveMessage.
cat > "a b/kiv_resolve.mjs" <<'EOF'
const r = (f) => { try { return f(); } catch (e) { return String(e); } };
console.log(r(() => Kiv.resolveSync()));
console.log(r(() => Kiv.resolveSync(null, "/")));
console.log(r(() => Kiv.resolveSync("x")));
console.log(r(() => Kiv.resolveSync("x", null)));
console.log(r(() => Kiv.resolveSync("x", "/", undefined)));
console.log(Kiv.resolveSync("node:path", "/nowhere"), Kiv.resolveSync("ws", "/"), Kiv.resolveSync("kiv", "/"));
console.log(Kiv.resolveSync("./dep.mjs?x=1", import.meta.dir));
console.log(Kiv.resolveSync("./dep.mjs", import.meta.path), Kiv.resolveSync("./dep.mjs", import.meta.url));
console.log(Kiv.resolveSync("pkg", import.meta.dir, false));
const e = await Kiv.resolve("./nope.mjs", import.meta.dir).then(() => "resolved", (e) => e);
console.log(String(e).split(":")[0], e.code, e.specifier, e.message);
console.log(await Kiv.resolve("./dep.mjs", import.meta.dir));
EOF
check_kiv kiv_resolve 0 "Error: Expected a specifier and a from path
Error: specifier must be a string
Error: Expected a from path
Error: from must be a string
Error: esm must be a boolean
node:path ws kiv
$work/a b/dep.mjs?x=1
$work/a b/dep.mjs $work/a b/dep.mjs
$work/a b/node_modules/pkg/main.js
ResolveMessage ERR_MODULE_NOT_FOUND ./nope.mjs Cannot find module './nope.mjs' from '$work/a b'
$work/a b/dep.mjs" "" run "a b/kiv_resolve.mjs"

# import.meta.require is a CommonJS require of the module's own; assignments of heap values replace it.
echo 'module.exports = "dep value";' > "a b/dep.cjs"
cat > "a b/meta_require.mjs" <<'EOF'
const m = import.meta;
console.log(m.require("./dep.cjs"), m.require === m.require, m.require.resolve("./dep.cjs"));
m.require = 5;
console.log(typeof m.require);
const f = () => 1;
m.require = f;
console.log(m.require === f);
EOF
check_kiv meta_require 0 "dep value true $work/a b/dep.cjs
function
true" "" run "a b/meta_require.mjs"

# require.resolve with paths, its argument errors, Module._findPath and a replaced Module._resolveFilename.
mkdir -p cjs/lookup/node_modules/lib cjs/app
echo 'module.exports = "lib";' > cjs/lookup/node_modules/lib/index.js
echo 'module.exports = 1;' > cjs/app/dep.cjs
echo 'module.exports = "replaced";' > cjs/app/replaced.cjs
cat > cjs/app/req.cjs <<'EOF'
const r = (f) => { try { return f(); } catch (e) { return `${e.code}: ${e.message}`; } };
console.log(r(() => require.resolve("lib", { paths: [__dirname + "/../lookup"] })));
console.log(r(() => require.resolve("lib")));
console.log(r(() => require.resolve("lib", { paths: "nope" })));
console.log(r(() => require.resolve(5)));
console.log(r(() => require.resolve("")));
console.log(require.resolve("./dep.cjs"), require.resolve("fs"));
const Module = require("module");
console.log(Module._findPath("lib", [__dirname, __dirname + "/../lookup/node_modules"]), Module._findPath("./dep.cjs"), Module._findPath("nothing", [__dirname]));
const original = Module._resolveFilename;
Module._resolveFilename = function (id, parent, isMain, options) {
  if (id === "fs") return "fs";
  if (id === "alias") return __dirname + "/replaced.cjs";
  return original.apply(this, arguments);
};
console.log(require.resolve("fs"), require("alias"), require.resolve("alias") === __dirname + "/replaced.cjs");
Module._resolveFilename = {};
console.log(r(() => require.resolve("./dep.cjs")));
EOF
check_kiv require_resolve 0 "$work/cjs/lookup/node_modules/lib/index.js
MODULE_NOT_FOUND: Cannot find package 'lib' from '$work/cjs/app/req.cjs'
ERR_INVALID_ARG_VALUE: The property 'option.paths' is invalid. Received 'nope'
ERR_INVALID_ARG_TYPE: The \"request\" argument must be of type string. Received type number (5)
ERR_INVALID_ARG_VALUE: The argument 'id' must be a non-empty string. Received ''
$work/cjs/app/dep.cjs node:fs
$work/cjs/lookup/node_modules/lib/index.js false false
fs replaced true
undefined: Module._resolveFilename is not a function" "" run cjs/app/req.cjs

# Virtual modules answer script resolution first (a replaced Module._resolveFilename is not asked);
# resolve plugins see the specifiers with an extension that starts with a letter, or a ":".
cat > plugins.mjs <<'EOF'
Kiv.plugin({
  name: "seen",
  setup(b) {
    b.module("v", () => ({ exports: { x: 1 }, loader: "object" }));
    b.onResolve({ filter: /.*/ }, (args) => { console.log("asked", args.path); return undefined; });
    b.onResolve({ filter: /.*/, namespace: "virtual" }, (args) => ({ path: "/resolved/" + args.path, namespace: "file" }));
  },
});
const Module = (await import("node:module")).default;
const require = Module.createRequire(import.meta.path);
Module._resolveFilename = () => { throw new Error("replacement called"); };
console.log(require.resolve("v"), import.meta.resolveSync("v"));
const r = (f) => { try { return f(); } catch (e) { return String(e); } };
console.log(r(() => Kiv.resolveSync("./file.txt", import.meta.dir)));
console.log(r(() => Kiv.resolveSync("/abs/x.1js", import.meta.dir)));
console.log(Kiv.resolveSync("virtual:thing", import.meta.dir));
EOF
check_kiv plugins 0 "v v
asked ./file.txt
ResolveMessage: Cannot find module './file.txt' from '$work'
ResolveMessage: Cannot find module '/abs/x.1js' from '$work'
/resolved/thing" "" run plugins.mjs

# A specifier longer than 1,536 characters fails at once.
echo 'try { import.meta.resolveSync("a".repeat(1537)); } catch (e) { console.log(String(e).slice(0, 45)); }' > long.mjs
check_kiv name_too_long 0 "ResolveMessage: NameTooLong while resolving p" "" run long.mjs

# Kiv.main names the entry's real path (through a symbolic link too) until a script assigns it.
mkdir -p real
echo 'console.log(Kiv.main); Kiv.main = "other"; console.log(Kiv.main, JSON.stringify(Kiv.inspect()), Kiv.inspect([1, 2]));' > real/entry.mjs
ln -s real/entry.mjs link.mjs
check_kiv kiv_main 0 "$work/real/entry.mjs
other \"\" [ 1, 2 ]" "" run link.mjs

# dynamic import() of a module that reads import.meta, from an ES module and from a CommonJS file.
mkdir -p dyn
echo 'export const where = import.meta.file + " " + import.meta.dir.endsWith("/dyn");' > dyn/meta.mjs
echo 'import("./meta.mjs").then((m) => console.log("esm", m.where));' > dyn/from_esm.mjs
echo 'import("./meta.mjs").then((m) => console.log("cjs", m.where, typeof module.exports));' > dyn/from_cjs.cjs
check_kiv dynamic_esm 0 "esm meta.mjs true" "" run dyn/from_esm.mjs
check_kiv dynamic_cjs 0 "cjs meta.mjs true object" "" run dyn/from_cjs.cjs

# Preloads run in order before the entry: the command line's (also as a file: URL), the
# configuration's; a missing one stops start-up, and so does one that throws.
mkdir -p pre && cd pre
echo 'console.log("first", import.meta.main);' > first.mjs
echo 'console.log("second");' > second.mjs
echo 'console.log("entry", import.meta.main);' > entry.mjs
echo 'throw new Error("preload failed");' > throws.mjs
check_kiv preload_order 0 "first false
second
entry true" "" run --preload ./first.mjs --preload "file://$work/pre/second.mjs" entry.mjs
check_kiv preload_missing 1 "" "preload not found ./missing.mjs" run --preload ./missing.mjs --preload ./first.mjs entry.mjs
check_kiv preload_throws 1 "" "preload failed" run --preload ./throws.mjs entry.mjs
check_kiv preload_eval 0 "second
evaluated" "" --preload ./second.mjs -e 'console.log("evaluated")'
mkdir -p conf && cd conf
echo 'console.log("configured");' > conf_pre.mjs
echo 'console.log("entry");' > entry.mjs
echo 'preload = ["./conf_pre.mjs"]' > kivfig.toml
check_kiv preload_config 0 "configured
entry" "" run entry.mjs
cd "$work"

# Debugger settings: KIV_INSPECT asks for a debugger, which listens quietly (no banner) while the
# program runs; HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET turns every request off.
echo 'console.log("ran");' > plain.mjs
export KIV_INSPECT="ws://127.0.0.1:0/x"
check_kiv inspect_env 0 "ran" "" run plain.mjs
if [ -s "$work/inspect_env.err" ]; then
  printf 'inspect_env: standard error %s\n' "$(cat "$work/inspect_env.err")"
  failures=$((failures + 1))
fi
unset KIV_INSPECT
out=$(HYPERFINE_RANDOMIZED_ENVIRONMENT_OFFSET=1 KIV_INSPECT="ws://localhost:6499/x" "$KIV" run --inspect plain.mjs 2>&1)
if [ "$out" != "ran" ]; then
  printf 'inspect_off: got %s\n' "$out"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all import.meta cases passed"
