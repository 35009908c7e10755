# Macros: functions imported with `with { type: "macro" }` or from a "macro:" path run while the
# importing file is transpiled, and the value they return replaces the call. `kiv run` on a small
# fixture tree; the call counter shows the macro ran once per call at transpile time, not at run
# time (the macro module itself is never imported by the program).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > m.ts <<'EOF'
export function num(a: number, b: number) { return a + b; }
export function str(s: string) { return s.toUpperCase() + "!"; }
export function arr(n: number) { return Array.from({ length: n }, (_, i) => i * i); }
export function obj(name: string) { return { name, nested: { ok: true, none: null }, list: [1, "two"] }; }
export async function later(x: number) { await null; return { value: x * 2 }; }
export function throws() { throw new Error("macro failed on purpose"); }
export function bad() { return () => 1; }
export function args(value: unknown) { return JSON.stringify(value); }
export function count() { return (globalThis as any).macroRuns = ((globalThis as any).macroRuns ?? 0) + 1; }
export default function fromDefault() { return "default export"; }
EOF

# Values of each kind come back as literals; arguments arrive as values.
cat > values.ts <<'EOF'
import { num, str, arr, obj, later, args } from "./m.ts" with { type: "macro" };
import def from "macro:./m.ts";
import * as ns from "macro:./m.ts";
console.log(num(2, 3), str("hi"), JSON.stringify(arr(4)));
console.log(JSON.stringify(obj("kiv")), JSON.stringify(later(21)));
console.log(args({ a: [1, true, null], b: "x", c: -0.5 }), def(), ns.str("ns"));
console.log(typeof (globalThis as any).macroRuns);
EOF
check_run values 0 '5 HI! [0,1,4,9]
{"name":"kiv","nested":{"ok":true,"none":null},"list":[1,"two"]} {"value":42}
{"a":[1,true,null],"b":"x","c":-0.5} default export NS!
undefined' "" values.ts

# The macro ran at transpile time: each call was replaced by its own count.
cat > counted.ts <<'EOF'
import { count } from "./m.ts" with { type: "macro" };
console.log(count(), count(), count());
EOF
check_run counted 0 "1 2 3" "" counted.ts

# A module imported by the entry (transpiled after it, maybe off the script thread) runs its macros too.
cat > lib.ts <<'EOF'
import { str } from "./m.ts" with { type: "macro" };
export const shout = str("lib");
EOF
cat > uses_lib.ts <<'EOF'
import { shout } from "./lib.ts";
console.log(shout);
EOF
check_run imported 0 "LIB!" "" uses_lib.ts

# Failures, each with its message; the file does not run.
cat > throws.ts <<'EOF'
import { throws } from "./m.ts" with { type: "macro" };
console.log(throws());
EOF
check_run throws 1 "" "macro threw exception" throws.ts
if ! grep -qF "macro failed on purpose" "$work/throws.err"; then
  echo "throws: the macro's own error is not shown"; failures=$((failures + 1))
fi

cat > bad.ts <<'EOF'
import { bad } from "./m.ts" with { type: "macro" };
console.log(bad());
EOF
check_run bad 1 "" "cannot coerce Function" bad.ts

cat > missing.ts <<'EOF'
import { nothing } from "macro:./no-such-module.ts";
console.log(nothing());
EOF
check_run missing 1 "" 'Macro "macro:./no-such-module.ts" not found' missing.ts

cat > identifier_arg.ts <<'EOF'
import { args } from "./m.ts" with { type: "macro" };
const local = 1;
console.log(args(globalThis));
EOF
check_run identifier_arg 1 "" '"Cannot convert identifier to JS. Try a statically-known value" error in macro' identifier_arg.ts

cat > tagged.ts <<'EOF'
import { str } from "./m.ts" with { type: "macro" };
console.log(str`x`);
EOF
check_run tagged 1 "" "template literal macro invocations are not supported" tagged.ts

# A call in a dead branch never runs; a function the module does not export stays a plain call.
cat > dead.ts <<'EOF'
import { throws } from "./m.ts" with { type: "macro" };
if (false) { throws(); }
console.log("alive");
EOF
check_run dead 0 "alive" "" dead.ts

# Packages in node_modules may not run macros.
mkdir -p node_modules/pkg
cp m.ts node_modules/pkg/m.ts
cat > node_modules/pkg/index.ts <<'EOF'
import { num } from "./m.ts" with { type: "macro" };
export const value = num(1, 1);
EOF
cat > node_modules/pkg/package.json <<'EOF'
{ "name": "pkg", "main": "index.ts" }
EOF
cat > from_package.ts <<'EOF'
import { value } from "pkg";
console.log(value);
EOF
check_run node_modules 1 "" "For security reasons, macros cannot be run from node_modules." from_package.ts

# The transpiler cache keeps no output of a file that calls macros: a changed macro changes the result.
cat > cached.ts <<'EOF'
import { version } from "./ver.ts" with { type: "macro" };
// padding so the file is long enough for the transpiler cache ..................................
// .............................................................................................
// .............................................................................................
console.log(version());
EOF
echo 'export function version() { return "one"; }' > ver.ts
export KIV_RUNTIME_TRANSPILER_CACHE_PATH="$work/cache"
check_run cache_first 0 "one" "" cached.ts
echo 'export function version() { return "two"; }' > ver.ts
check_run cache_second 0 "two" "" cached.ts
unset KIV_RUNTIME_TRANSPILER_CACHE_PATH

# The Transpiler class runs macros in transformSync, and its `macro` option disables or remaps them.
cat > transpiler.ts <<'EOF'
const path = process.cwd() + "/m.ts";
const on = new Kiv.Transpiler({ loader: "ts" });
console.log(on.transformSync(`import { num } from ${JSON.stringify(path)} with { type: "macro" }; export const x = num(40, 2);`).trim());
const remapped = new Kiv.Transpiler({ loader: "ts", macro: { "queries": { str: path }, "./local": { str: path } } });
console.log(remapped.transformSync(`import { str, other } from "queries"; export const y = [str("q"), other];`).trim());
// Only package paths are remapped.
console.log(remapped.transformSync(`import { str } from "./local"; export const z = str("q");`).trim().replace(/\s+/g, " "));
const off = new Kiv.Transpiler({ loader: "ts", macro: false });
try {
  off.transformSync(`import { num } from ${JSON.stringify(path)} with { type: "macro" }; num(1, 2);`);
  console.log("no error");
} catch (e) {
  console.log(String(e.message ?? e));
}
EOF
check_run transpiler 0 'export const x = 42;
import { other } from "queries";
export const y = ["Q!", other];
import { str } from "./local"; export const z = str("q");
Macros are disabled' "" transpiler.ts

# Scans run no macro: the macro import is left out and the call stays; transform (worker pool) runs it.
cat > scan.ts <<'EOF'
const t = new Kiv.Transpiler({ loader: "ts" });
const code = `import { num } from ${JSON.stringify(process.cwd() + "/m.ts")} with { type: "macro" }; import x from "./other"; export const a = num(1, 2) + x;`;
console.log(JSON.stringify(t.scan(code)));
console.log(JSON.stringify(t.scanImports(code)));
console.log((await t.transform(code)).trim());
EOF
check_run scan 0 '{"exports":["a"],"imports":[{"path":"./other","kind":"import-statement"}]}
[{"path":"./other","kind":"import-statement"}]
import x from "./other";
export const a = 3 + x;' "" scan.ts

# --no-macros refuses every call; kivfig.toml's "macros" remaps names of a package path to a macro module.
check_kiv no_macros 1 "" "Macros are disabled" run --no-macros values.ts
mkdir -p remap && cd remap
cat > kivfig.toml <<EOF
[macros]
"my-queries" = { str = "$work/m.ts" }
EOF
cat > remapped.ts <<'EOF'
import { str } from "my-queries";
console.log(str("remapped"));
EOF
check_run kivfig_remap 0 "REMAPPED!" "" remapped.ts
cd "$work"

exit $((failures > 0))
