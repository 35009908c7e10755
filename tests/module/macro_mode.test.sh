# While a macro loads or runs at transpile time, the VM runs the macro's own work only: the program's
# queued timers, immediates and next ticks wait until the transpile is over, the macro's own timers,
# immediates and ticks run meanwhile. A macro that waits for nothing fails even while the program
# keeps the loop alive. Macro modules whose own imports wait load as well.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=30

cat > waits.ts <<'EOF'
const g = globalThis as any;
export async function waits() {
  const note = (what: string) => console.log(`macro ${what} (loading: ${g.loading})`);
  note("start");
  const beats = g.beats;
  await new Promise((resolve) => setTimeout(resolve, 30));
  note("timer");
  await new Promise((resolve) => setImmediate(resolve));
  note("immediate");
  await new Promise((resolve) => process.nextTick(resolve));
  note("tick");
  // No program timer fired meanwhile (undefined when the program has none).
  return g.beats === beats ? "waited" : `program timers ran: ${g.beats - beats}`;
}
EOF
echo 'import { waits } from "./waits.ts" with { type: "macro" }; export const value = waits();' > uses_waits.ts

# Program callbacks queued before the load run after it; each says whether the load was still on.
cat > order.cjs <<'EOF'
const g = globalThis;
const note = (what) => console.log(`program ${what} (loading: ${g.loading})`);
setTimeout(() => note("timer"), 0);
setImmediate(() => note("immediate"));
process.nextTick(() => note("tick"));
g.loading = true;
const { value } = require("./uses_waits.ts");
g.loading = false;
console.log("loaded", value);
EOF
out=$(timeout 30 "$KIV" run order.cjs 2>"$work/order.err" </dev/null | sort)
want=$(printf '%s\n' "loaded waited" "macro immediate (loading: true)" "macro start (loading: true)" \
  "macro tick (loading: true)" "macro timer (loading: true)" "program immediate (loading: false)" \
  "program tick (loading: false)" "program timer (loading: false)" | sort)
if [ "$out" != "$want" ]; then
  printf 'order:\n--- got (sorted):\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' "$out" "$want" "$(cat "$work/order.err")"
  failures=$((failures + 1))
fi

# The same from an ES module that imports the file dynamically (the load may start off the script
# thread and come back to it), with an interval of the program running throughout.
cat > order.mjs <<'EOF'
globalThis.beats = 0;
const beat = setInterval(() => globalThis.beats++, 1);
globalThis.loading = true;
const { value } = await import("./uses_waits.ts");
globalThis.loading = false;
clearInterval(beat);
console.log(value);
EOF
check_run dynamic 0 'macro start (loading: true)
macro timer (loading: true)
macro immediate (loading: true)
macro tick (loading: true)
waited' "" order.mjs

# Work of the program that comes back from the worker pool while a macro waits is finished after
# the macro, as the program's: a transform whose code calls a macro still runs that macro.
cat > sleepy.ts <<'EOF'
export async function sleepy() { await new Promise((r) => setTimeout(r, 50)); return "slept"; }
export function num(a: number, b: number) { return a + b; }
EOF
echo 'import { sleepy } from "./sleepy.ts" with { type: "macro" }; export const value = sleepy();' > uses_sleepy.ts
cat > pool_during_macro.cjs <<'EOF'
const t = new Kiv.Transpiler({ loader: "ts" });
const code = `import { num } from ${JSON.stringify(__dirname + "/sleepy.ts")} with { type: "macro" }; export const x = num(40, 2);`;
const pending = Promise.all([t.transform(code), t.transform(code)]);
console.log(require("./uses_sleepy.ts").value);
pending.then((out) => console.log(out.map((s) => s.trim()).join(" | ")));
EOF
check_run pool_during_macro 0 "slept
export const x = 42; | export const x = 42;" "" pool_during_macro.cjs

# The engine's own deferred work (an asynchronous WebAssembly compile) comes back where it was
# asked for: the program's after the transpile, the macro's during it.
cat > compiles.ts <<'EOF'
export async function compiles() {
  await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
  await new Promise((r) => setTimeout(r, 30));
  return "macro compiled";
}
EOF
echo 'import { compiles } from "./compiles.ts" with { type: "macro" }; export const value = compiles();' > uses_compiles.ts
cat > engine_work.cjs <<'EOF'
globalThis.loading = true;
WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])).then(() => console.log("program compiled (loading: " + globalThis.loading + ")"));
const { value } = require("./uses_compiles.ts");
globalThis.loading = false;
console.log(value);
EOF
check_run engine_work 0 "macro compiled
program compiled (loading: false)" "" engine_work.cjs

# A macro promise that nothing settles fails at once, though a program timer keeps the loop alive.
echo 'export function never() { return new Promise(() => {}); }' > never.ts
echo 'import { never } from "./never.ts" with { type: "macro" }; export const value = never();' > uses_never.ts
cat > never_alive.cjs <<'EOF'
// Waiting for the interval would never end: the run stops at the test's time limit.
const keep = setInterval(() => {}, 1000);
try {
  require("./uses_never.ts");
  console.log("loaded");
} catch {
  console.log("failed");
}
clearInterval(keep);
EOF
check_run never_alive 0 "failed" "The macro's promise never settled" never_alive.cjs

# A timer the macro armed and did not wait for fires after the load, like any other.
cat > leaves.ts <<'EOF'
export function leaves() {
  setTimeout(() => console.log("left timer"), 5);
  setImmediate(() => console.log("left immediate"));
  return "left";
}
EOF
echo 'import { leaves } from "./leaves.ts" with { type: "macro" }; console.log(leaves());' > uses_leaves.ts
check_run leftovers 0 'left
left immediate
left timer' "" uses_leaves.ts

# Nested loads: a macro module whose import waits at its top level on a timer, both used as macros
# by one file; the second call of each reuses its entry module.
cat > inner.ts <<'EOF'
await new Promise((r) => setTimeout(r, 5));
export async function inner(tag: string) { await new Promise((r) => setTimeout(r, 5)); return `inner:${tag}`; }
EOF
cat > outer.ts <<'EOF'
import { inner } from "./inner.ts";
export async function outer(tag: string) { return `outer(${await inner(tag)})`; }
EOF
cat > nested.ts <<'EOF'
import { outer } from "./outer.ts" with { type: "macro" };
import { inner } from "./inner.ts" with { type: "macro" };
console.log(outer("a"), inner("b"), outer("c"), inner("d"));
EOF
check_run nested 0 "outer(inner:a) inner:b outer(inner:c) inner:d" "" nested.ts

# The run's remap table turns the program's imports of a package into macro imports, not those of
# a file loaded for a macro: there the package is the package.
mkdir -p remap/node_modules/shout && cd remap
echo '{ "name": "shout", "main": "index.js" }' > node_modules/shout/package.json
echo 'export function shout(s) { return "package " + s; }' > node_modules/shout/index.js
cat > shout_macro.ts <<'EOF'
import { shout as fromPackage } from "shout";
export function shout(s: string) { return "macro(" + fromPackage(s) + ")"; }
EOF
printf '[macros]\n"shout" = { shout = "%s/shout_macro.ts" }\n' "$PWD" > kivfig.toml
cat > remapped.ts <<'EOF'
import { shout } from "shout";
console.log(shout("hi"));
EOF
check_run remap_in_macro 0 "macro(package hi)" "" remapped.ts
cd "$work"

exit $((failures > 0))
