# Kiv.Transpiler options beyond the basics: externals (read as a build reads them; a single-file
# transform leaves every import as written), exports.replace with a new name, and tree shaking
# after exports.eliminate.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# Each row: the external option, and what the constructor does. The output of a transform is the
# same with and without externals.
cat > externals.js <<'EOF2'
const code = "import react from 'react'; import lib from './lib/x.js'; import { a } from 'lib/deep'; import fs from 'node:fs'; export default [react, lib, a, fs];";
const plain = new Kiv.Transpiler().transformSync(code, "js");
const rows = [
  [{ external: ["react", "./lib", "lib/*", "/abs/path", ".", ".."] }, "ok"],
  [{ external: "react" }, "ok"],
  [{ external: ["*"] }, "ok"],
  [{ external: ["pre*suf"], target: "node" }, "ok"],
  [{ packages: "external" }, "ok"],
  [{ packages: "bundle", external: ["react"] }, "ok"],
  [{ external: ["a*b*c"] }, 'BuildMessage External path "a*b*c" cannot have more than one "*" wildcard'],
  [{ external: ["fine", "**"] }, 'BuildMessage External path "**" cannot have more than one "*" wildcard'],
];
for (const [options, want] of rows) {
  let got;
  try {
    const out = new Kiv.Transpiler(options).transformSync(code, "js");
    got = out === plain ? "ok" : "changed: " + out;
  } catch (error) {
    got = Object.prototype.toString.call(error).slice(8, -1) + " " + error.message;
  }
  console.log(got === want ? "pass" : `MISMATCH ${JSON.stringify(options)} got: ${got} want: ${want}`);
}
EOF2
check_run externals 0 "pass
pass
pass
pass
pass
pass
pass
pass" "" externals.js

# exports.replace with [name, value]: the export goes, the constant is exported under the new name
# instead, and the declaration stays as a local (its other users still work). The output runs.
cat > replace_rows.js <<'EOF2'
module.exports = {
  code: `export function getServerSideProps() { return helper(); }
function helper() { return "server"; }
export const a = 1, b = 2;
export class Widget { static make() { return new Widget(); } }
const local = 3;
export { local, local as other };
export default function Page() { return getServerSideProps() + a; }
export const usesA = () => a;
`,
  rows: [
    { getServerSideProps: ["__N_SSP", true] },
    { a: ["renamed", 10], Widget: ["W", "w"] },
    { other: ["another", null], default: ["notDefault", 5] },
    { b: ["b", 20] },
  ],
};
EOF2
cat > replace_gen.js <<'EOF2'
const { code, rows } = require("./replace_rows.js");
const replace = rows[Number(process.argv.at(-1))];
const t = new Kiv.Transpiler({ exports: { replace } });
console.log(t.transformSync(code, "js"));
console.error(JSON.stringify(replace) + "\n  " + t.scan(code, "js").exports.join(","));
EOF2
for i in 0 1 2 3; do "$KIV" replace_gen.js $i > replaced_$i.mjs 2>> replaced_scans.txt </dev/null; done
cat > replace_check.mjs <<'EOF2'
import replaceRows from "./replace_rows.js";
const { rows } = replaceRows;
for (const [index, replace] of rows.entries()) {
  const ns = await import(`./replaced_${index}.mjs`);
  console.log(Object.keys(ns).sort().join(","), JSON.stringify(Object.keys(replace).map((k) => ns[replace[k][0]])),
    ns.default === undefined ? "-" : typeof ns.default === "function" ? ns.default() : ns.default, ns.usesA());
}
EOF2
check_run replace_alias 0 'Widget,__N_SSP,a,b,default,local,other,usesA [true] server1 1
W,b,default,getServerSideProps,local,other,renamed,usesA [10,"w"] server1 1
Widget,a,another,b,getServerSideProps,local,notDefault,usesA [null,5] - 1
Widget,a,b,default,getServerSideProps,local,other,usesA [20] server1 1' "" replace_check.mjs
check_stdout_file() { # name, expected, file
  if [ "$(cat "$3")" = "$2" ]; then echo "ok $1"; else echo "FAIL $1"; diff <(echo "$2") "$3"; failures=$((failures + 1)); fi
}
check_stdout_file replace_scans '{"getServerSideProps":["__N_SSP",true]}
  a,b,Widget,local,other,default,usesA,__N_SSP
{"a":["renamed",10],"Widget":["W","w"]}
  getServerSideProps,b,local,other,default,usesA,renamed,W
{"other":["another",null],"default":["notDefault",5]}
  getServerSideProps,a,b,Widget,local,usesA,another,notDefault
{"b":["b",20]}
  getServerSideProps,a,b,Widget,local,other,default,usesA' replaced_scans.txt

# A new name the module already has (declared, exported, or read as a global) is refused.
cat > replace_taken.js <<'EOF2'
const { code } = require("./replace_rows.js");
for (const replace of [{ a: ["b", 1] }, { a: ["helper", 1] }, { a: ["console", 1] }, { a: ["x", 1], b: ["x", 2] }, { a: ["fresh", 1] }]) {
  for (const method of ["transformSync", "scan"]) {
    try { new Kiv.Transpiler({ exports: { replace } })[method](code + "console.log(1);", "js"); console.log(method, "accepted"); }
    catch (e) { console.log(method, Object.prototype.toString.call(e).slice(8, -1), e.message); }
  }
}
EOF2
check_run replace_taken 0 'transformSync BuildMessage exports.replace cannot export "a" as "b": the module already has that name
scan BuildMessage exports.replace cannot export "a" as "b": the module already has that name
transformSync BuildMessage exports.replace cannot export "a" as "helper": the module already has that name
scan BuildMessage exports.replace cannot export "a" as "helper": the module already has that name
transformSync BuildMessage exports.replace cannot export "a" as "console": the module already has that name
scan BuildMessage exports.replace cannot export "a" as "console": the module already has that name
transformSync BuildMessage exports.replace cannot export "b" as "x": the module already has that name
scan BuildMessage exports.replace cannot export "b" as "x": the module already has that name
transformSync accepted
scan accepted' "" replace_taken.js

# Tree shaking after exports.eliminate: what only the eliminated export used goes (its helpers and
# the imports only they read); code with effects, exports, imports run for their effects, and what
# kept code uses stay. Each row: options, then which of the names are left in the output.
cat > shaking.js <<'EOF2'
const code = `import { db, unusedThing } from "db";
import sideEffect from "side";
import "polyfill";
import keep from "keep";
import * as ns from "ns";
const table = { rows: [] };
function queryDb() { return db.query(table); }
export function getServerSideProps() { sideEffect(); return queryDb(); }
function render() { return keep(ns.x); }
export default function Page() { return render(); }
console.log("effect");
let counter = 0;
counter++;
`;
const names = ["db", "unusedThing", "side", "polyfill", "keep", "ns", "table", "queryDb", "getServerSideProps", "render", "Page", "effect", "counter"];
const rows = [
  [{}],
  [{ exports: { eliminate: ["getServerSideProps"] } }],
  [{ exports: { eliminate: ["getServerSideProps"] }, trimUnusedImports: false }],
  [{ exports: { eliminate: ["getServerSideProps"] }, treeShaking: false }],
  [{ exports: { eliminate: ["default"] } }],
  [{ exports: { replace: { getServerSideProps: ["__N_SSP", true] } }, treeShaking: true }],
];
for (const [options] of rows) {
  const t = new Kiv.Transpiler(options);
  const out = t.transformSync(code, "js");
  const left = names.filter((name) => new RegExp("\\b" + name + "\\b").test(out));
  console.log(JSON.stringify(options));
  console.log(" ", left.join(","), "|", t.scan(code, "js").imports.map((i) => i.path).join(","));
}
EOF2
check_run shaking 0 '{}
  db,unusedThing,side,polyfill,keep,ns,table,queryDb,getServerSideProps,render,Page,effect,counter | db,side,polyfill,keep,ns
{"exports":{"eliminate":["getServerSideProps"]}}
  polyfill,keep,ns,render,Page,effect,counter | polyfill,keep,ns
{"exports":{"eliminate":["getServerSideProps"]},"trimUnusedImports":false}
  db,unusedThing,side,polyfill,keep,ns,render,Page,effect,counter | db,side,polyfill,keep,ns
{"exports":{"eliminate":["getServerSideProps"]},"treeShaking":false}
  db,unusedThing,side,polyfill,keep,ns,table,queryDb,render,Page,effect,counter | db,side,polyfill,keep,ns
{"exports":{"eliminate":["default"]}}
  db,side,polyfill,table,queryDb,getServerSideProps,effect,counter | db,side,polyfill
{"exports":{"replace":{"getServerSideProps":["__N_SSP",true]}},"treeShaking":true}
  polyfill,keep,ns,render,Page,effect,counter | polyfill,keep,ns' "" shaking.js

# Shaken code runs as the whole does: TypeScript enums and namespaces, decorators and `using`
# (their helpers), a declaration split by declarators; a script (its top level is global) keeps
# everything.
cat > shake_gen.js <<'EOF2'
const code = `enum Color { Red, Green } function paint() { return Color.Green; }
namespace Geo { export const unit = 2; }
function deco(v: any, c: any) { return v; }
class Service { @deco run() { return "run"; } }
const scoped = () => { using h = { [Symbol.dispose]() { order.push("disposed"); } }; return "used"; };
const order: string[] = [];
function neverCalled() { return "gone"; }
const first = 1, unusedSecond = 2, third = 3;
export const result = [paint(), Geo.unit, new Service().run(), scoped(), order.join(), first + third].join();
`;
const out = new Kiv.Transpiler({ treeShaking: true, loader: "ts" }).transformSync(code);
console.error(["neverCalled", "unusedSecond", "first", "Service"].map((name) => name + ":" + out.includes(name)).join(" "));
console.log(out + "\nconsole.log(result);");
EOF2
"$KIV" shake_gen.js > shaken.mjs 2> shaken_names.txt </dev/null
check_run shake_runs 0 "1,2,run,used,disposed,4" "" shaken.mjs
check_stdout_file shaken_names "neverCalled:false unusedSecond:false first:true Service:true" shaken_names.txt
cat > shake_script.js <<'EOF2'
const out = new Kiv.Transpiler({ treeShaking: true }).transformSync("function helperForOthers() {} var shared = 1; console.log(1);", "js");
console.log(out.includes("helperForOthers"), out.includes("shared"));
EOF2
check_run shake_script 0 "true true" "" shake_script.js
# A direct eval can reach any top-level name: such a module keeps everything.
cat > shake_eval.mjs <<'EOF2'
const out = new Kiv.Transpiler({ treeShaking: true }).transformSync('function helper() { return 7; } export function f() { return eval("helper()"); }', "js");
const { f } = await import("data:text/javascript," + encodeURIComponent(out));
console.log(out.includes("function helper"), f());
EOF2
check_run shake_eval 0 "true 7" "" shake_eval.mjs

# Option objects read through getters that collect garbage: every value read stays alive until
# the options are taken.
cat > option_getters_gc.js <<'EOF2'
const make = (n) => { const o = {}; for (let i = 0; i < n; i++) Object.defineProperty(o, "K" + i, { enumerable: true, get() { const s = JSON.stringify("v" + i + "x".repeat(50)); gc(); return s; } }); return o; };
const out = new Kiv.Transpiler({ define: make(40) }).transformSync("console.log(K0, K39);");
const r = new Kiv.Transpiler({ exports: { replace: { get a() { const v = "r" + "y".repeat(40); gc(); return v; }, get b() { gc(); return 2; } } } });
console.log(out.includes('"v0' + "x".repeat(50) + '", "v39'), r.transformSync("export const a = 1, b = 3;").replace(/\s+/g, " ").trim());
EOF2
check_kiv option_getters_gc 0 'true export const a = "r'"$(printf 'y%.0s' $(seq 40))"'", b = 2;' "" --expose-gc run option_getters_gc.js

# transform on the worker pool: code that calls a macro is transformed again on the script thread
# (macros run only there), so it gives what transformSync gives; other code stays on the pool.
cat > m.ts <<'EOF2'
export function num(a: number, b: number) { return a + b; }
EOF2
cat > pool_macro.ts <<'EOF2'
const path = process.cwd() + "/m.ts";
const t = new Kiv.Transpiler({ loader: "ts" });
const code = `import { num } from ${JSON.stringify(path)} with { type: "macro" }; export const x = num(40, 2);`;
const results = await Promise.all([t.transform(code), t.transform("export const plain: number = 1;"), t.transform(code)]);
console.log(results.map((r) => r.trim()).join(" | "), results[0] === t.transformSync(code));
try { await new Kiv.Transpiler({ loader: "ts", macro: false }).transform(code); } catch (e) { console.log("rejected", e.message); }
EOF2
check_run pool_macro 0 "export const x = 42; | export const plain = 1; | export const x = 42; true
rejected Macros are disabled" "" pool_macro.ts

exit $((failures > 0))
