# ES modules through the loader's resolve and fetch hooks: import forms, live bindings, cycles in both
# evaluation orders, top-level await across modules, import(), bare package imports from
# node_modules (exports, conditions, main, subpaths), tsconfig paths, queries kept on the key, and
# the resolve and build messages of failed loads. `kiv run` on fixture trees, comparing the exit
# code, the standard output exactly and, for errors, text that standard error must contain.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

mkdir -p forms cycle tla pkgs/node_modules/dual/dist pkgs/node_modules/legacy/lib pkgs/node_modules/@scope/tool \
  pkgs/src/lib paths/src/util errors

# Import forms and live bindings.
cat > forms/lib.mjs <<'EOF'
export let count = 0;
export function bump() { count++; }
export default function named() { return "default"; }
export const other = "other";
EOF
cat > forms/star.mjs <<'EOF'
export * from "./lib.mjs";
export * as nested from "./lib.mjs";
export { other as renamed } from "./lib.mjs";
EOF
cat > forms/main.mjs <<'EOF'
import named, { count, bump, other as o } from "./lib.mjs";
import * as ns from "./lib.mjs";
import { renamed, nested, count as starCount } from "./star.mjs";
console.log(named(), o, renamed, Object.keys(ns).sort().join(","));
bump(); bump();
console.log(count, ns.count, starCount, nested.count);
console.log(ns === nested, Object.prototype.toString.call(ns));
EOF
check_run forms 0 'default other other bump,count,default,other
2 2 2 2
true [object Module]' "" forms/main.mjs

# Cycles: each module sees the other's function declarations before either body ran, and the
# evaluation order follows the first import.
cat > cycle/a.mjs <<'EOF'
import { b } from "./b.mjs";
export function a() { return "a"; }
console.log("a runs, b says", b());
export const fromA = "A";
EOF
cat > cycle/b.mjs <<'EOF'
import { a } from "./a.mjs";
export function b() { return "b"; }
console.log("b runs, a says", a());
export const fromB = "B";
EOF
cat > cycle/start_a.mjs <<'EOF'
import "./a.mjs";
console.log("done");
EOF
cat > cycle/start_b.mjs <<'EOF'
import { fromB } from "./b.mjs";
import { fromA } from "./a.mjs";
console.log("done", fromA, fromB);
EOF
check_run cycle_a 0 'b runs, a says a
a runs, b says b
done' "" cycle/start_a.mjs
check_run cycle_b 0 'a runs, b says b
b runs, a says a
done A B' "" cycle/start_b.mjs

# Top-level await: a module waits for the modules it imports to settle, and import() loads later.
# The two imports wait side by side, so the shorter wait ends first (as node prints it).
cat > tla/slow.mjs <<'EOF'
export let value = "unset";
await new Promise((resolve) => setTimeout(resolve, 20));
value = "set after await";
console.log("slow done");
EOF
cat > tla/fast.ts <<'EOF'
const n: number = await Promise.resolve(41);
export const answer = n + 1;
console.log("fast done");
EOF
cat > tla/main.mjs <<'EOF'
import { value } from "./slow.mjs";
import { answer } from "./fast.ts";
console.log(value, answer);
const dynamic = await import("./fast.ts");
console.log(dynamic.answer === answer, typeof (await import("./slow.mjs")).value);
const [x, y] = await Promise.all([import("./slow.mjs"), import("./slow.mjs")]);
console.log(x === y);
EOF
check_run tla 0 'fast done
slow done
set after await 42
true string
true' "" tla/main.mjs

# Bare package imports: exports with conditions and subpaths, a scoped package, "main", and a
# package's own "imports" map.
cat > pkgs/node_modules/dual/package.json <<'EOF'
{ "name": "dual", "exports": { ".": { "import": "./dist/esm.mjs", "require": "./dist/cjs.cjs" }, "./extra": "./dist/extra.mjs", "./package.json": "./package.json" } }
EOF
echo 'export const kind = "esm";' > pkgs/node_modules/dual/dist/esm.mjs
echo 'module.exports = { kind: "cjs" };' > pkgs/node_modules/dual/dist/cjs.cjs
echo 'export const extra = "extra";' > pkgs/node_modules/dual/dist/extra.mjs
cat > pkgs/node_modules/legacy/package.json <<'EOF'
{ "name": "legacy", "main": "./lib/index.mjs" }
EOF
echo 'export default "legacy main";' > pkgs/node_modules/legacy/lib/index.mjs
cat > pkgs/node_modules/@scope/tool/package.json <<'EOF'
{ "name": "@scope/tool", "type": "module", "exports": "./tool.js" }
EOF
echo 'export const tool = "scoped";' > pkgs/node_modules/@scope/tool/tool.js
cat > pkgs/package.json <<'EOF'
{ "name": "app", "type": "module", "imports": { "#lib/*": "./src/lib/*.ts" } }
EOF
echo 'export const helper = (s: string): string => s.toUpperCase();' > pkgs/src/lib/help.ts
cat > pkgs/src/main.mjs <<'EOF'
import { kind } from "dual";
import { extra } from "dual/extra";
import legacy from "legacy";
import { tool } from "@scope/tool";
import { helper } from "#lib/help";
console.log(kind, extra, legacy, tool, helper("imports"));
const late = await import("dual");
console.log(late.kind);
EOF
check_run packages 0 'esm extra legacy main scoped IMPORTS
esm' "" pkgs/src/main.mjs

# tsconfig "paths" and a query that stays on the key (two keys, two module instances).
cat > paths/tsconfig.json <<'EOF'
{ "compilerOptions": { "baseUrl": ".", "paths": { "@util/*": ["src/util/*"] } } }
EOF
cat > paths/src/util/count.ts <<'EOF'
const state = globalThis as { loads?: number };
state.loads = (state.loads ?? 0) + 1;
export const load: number = state.loads;
EOF
cat > paths/src/main.ts <<'EOF'
import { load } from "@util/count";
import { load as again } from "./util/count.ts";
import { load as queried } from "@util/count.ts?v=2";
console.log(load, again, queried);
EOF
check_run paths 0 '1 1 2' "" paths/src/main.ts

# Modules of values and built-in modules: JSON (by extension and by the type attribute), TOML, text
# by "?raw", and built-in modules by their "node:" and bare names, none read from disk.
mkdir -p values
cat > values/data.json <<'EOF'
{ "name": "data", "list": [1, 2, 3], "default": "own default" }
EOF
cp values/data.json values/config.js
echo 'export const loader = "js";' > values/kept.mjs
printf 'title = "settings"\n[server]\nport = 8080\n' > values/settings.toml
printf 'line one\nline two\n' > values/notes.txt
cat > values/main.mjs <<'EOF'
import data, { name, list } from "./data.json";
import config from "./config.js" with { type: "json" };
import settings, { title } from "./settings.toml";
import notes from "./notes.txt?raw";
import process from "node:process";
import bare from "process";
console.log(name, list.length, data.default, data.list === list);
console.log(config.name, title, settings.server.port);
console.log(JSON.stringify(notes));
console.log(process === bare, process === globalThis.process);
const again = await import("./data.json");
console.log(again.default === data, again.name);
const viaAttribute = await import("./config.js", { with: { type: "json" } });
console.log(viaAttribute.default.name, viaAttribute.default === config);
const kept = await import("./kept.mjs", { with: { type: "bogus" } });
console.log(kept.loader);
for (const options of [{ with: { other: "x" } }, 5]) {
  try { await import("./config.js", options); } catch (error) { console.log(error.name, error.message); }
}
EOF
check_run values 0 'data 3 own default true
data settings 8080
"line one\nline two\n"
true true
true data
data true
js
TypeError Import attribute "other" with value "x" is not supported
TypeError The second argument to import() must be an object' "" values/main.mjs

# The run's "--loader .ext:name" table: a file of an unknown extension loads as TypeScript.
mkdir -p mapped
echo 'export const size: number = 5;' > mapped/shape.weird
echo 'import { size } from "./shape.weird"; console.log(size);' > mapped/main.mjs
out=$("$KIV" run --loader .weird:ts mapped/main.mjs 2>&1); status=$?
if [ "$status" -ne 0 ] || [ "$out" != "5" ]; then
  printf 'loader table: exit %s\n%s\n' "$status" "$out"; failures=$((failures + 1))
fi

# The isolation source cache is used only by isolated test runs: outside them it holds nothing,
# and its probe function is a plain function of one argument.
mkdir -p isolation
echo 'export const dep = 1;' > isolation/dep.mjs
cat > isolation/main.mjs <<'EOF'
import { isolatedModuleCacheSourceType as sourceType } from "kiv:internal-for-testing";
import { dep } from "./dep.mjs";
let constructed = "no";
try { new sourceType("x"); constructed = "yes"; } catch (error) { constructed = error.constructor.name; }
console.log(sourceType.name, sourceType.length, sourceType(import.meta.path), sourceType(), dep, constructed);
EOF
out=$(KIV_FEATURE_FLAG_INTERNAL_FOR_TESTING=1 "$KIV" run isolation/main.mjs 2>&1); status=$?
if [ "$status" -ne 0 ] || [ "$out" != "isolatedModuleCacheSourceType 1 null null 1 TypeError" ]; then
  printf 'isolation cache probe: exit %s\n%s\n' "$status" "$out"; failures=$((failures + 1))
fi

# Errors: each load fails with its message and exit code 1.
echo 'import "./absent.mjs";' > errors/missing.mjs
echo 'import "not-installed";' > errors/bare.mjs
echo 'import "dual/not-exported";' > errors/not_exported.mjs
printf 'export const ok = 1;\nexport const broken = ;\n' > errors/syntax.ts
echo 'import "./syntax.ts";' > errors/imports_syntax.mjs
printf 'export const fine = 1;\nexport default {;\n' > errors/syntax_js.mjs
echo 'import "./syntax_js.mjs";' > errors/imports_syntax_js.mjs
mkdir -p errors/node_modules/dual && cp pkgs/node_modules/dual/package.json errors/node_modules/dual/
cat > errors/caught.mjs <<'EOF'
for (const specifier of ["./absent.mjs", "not-installed", "node:not-a-builtin"]) {
  try {
    await import(specifier);
  } catch (error) {
    console.log(String(error), error.code, error.specifier, error.importKind, error.referrer.endsWith("/errors/caught.mjs"), error.line, error.column);
  }
}
try {
  await import("./syntax.ts");
} catch (error) {
  console.log(String(error), error.line, error.column, error.position.file.endsWith("syntax.ts"));
}
EOF
check_run missing 1 '' "error: Cannot find module './absent.mjs' from '$work/errors/missing.mjs'" errors/missing.mjs
check_run bare 1 '' "error: Cannot find package 'not-installed' from '$work/errors/bare.mjs'" errors/bare.mjs
check_run bare_location 1 '' "at $work/errors/bare.mjs:1:9" errors/bare.mjs
check_run not_exported 1 '' "error: Package subpath './not-exported' is not defined by \"exports\" in $work/errors/node_modules/dual/package.json imported from $work/errors/not_exported.mjs" errors/not_exported.mjs
check_run syntax 1 '' "$work/errors/syntax.ts:2:" errors/imports_syntax.mjs
check_run syntax_js 1 '' "$work/errors/syntax_js.mjs:2:" errors/imports_syntax_js.mjs
check_run caught 0 "ResolveMessage: Cannot find module './absent.mjs' from '$work/errors/caught.mjs' ERR_MODULE_NOT_FOUND ./absent.mjs dynamic-import true 0 26
ResolveMessage: Cannot find package 'not-installed' from '$work/errors/caught.mjs' ERR_MODULE_NOT_FOUND not-installed dynamic-import true 0 42
ResolveMessage: No such built-in module: node:not-a-builtin ERR_UNKNOWN_BUILTIN_MODULE node:not-a-builtin dynamic-import true 0 59
BuildMessage: Unexpected ; 1 22 true" "" errors/caught.mjs

exit $((failures > 0))
