# An ES module graph of TypeScript files: extensionless imports, a folder's index file, a `.js`
# specifier naming a `.ts` file, live bindings, a cycle, top-level await, dynamic import() and
# import.meta; node with the TypeScript loader prints the same. The order of sibling modules around a
# top-level await is tests/module/top_level_await_order.test.sh.
source "${KIV_TEST_DIR:?run this through ctest}/main_road_lib.sh" || exit 1

mkdir -p lib/util cyc
cat > main.ts <<'EOF'
import { counter, increment } from "./lib/state";
import * as util from "./lib/util";
import { a, fromB } from "./cyc/a";
import def, { named } from "./lib/mixed";
console.log("live", counter, increment(), counter, increment(), counter);
console.log("index", util.name, util.twice(4));
console.log("cycle", a, fromB());
console.log("default", def(), named);
const config = await import("./lib/late");
console.log("tla", config.ready, config.value);
const which = ["one", "two"][1];
const dyn = await import(`./lib/pick-${which}`);
console.log("dynamic", dyn.default, dyn.label);
const again = await import("./lib/late.ts");
console.log("same", again === config);
const missing = await import("./lib/none").then(() => "found", (e: any) => e.code ?? e.name);
console.log("missing", missing);
console.log("meta", typeof import.meta.url, import.meta.url.startsWith("file:///"), import.meta.url.endsWith("/main.ts"));
import { viaJs } from "./lib/written.js";
import data from "./lib/data.json" with { type: "json" };
console.log("js-name", viaJs, data.list.length, data.name);
EOF
cat > lib/state.ts <<'EOF'
export let counter: number = 0;
export function increment(): number { return ++counter; }
EOF
cat > lib/util/index.ts <<'EOF'
export const name: string = "util";
export { twice } from "./math";
EOF
cat > lib/util/math.ts <<'EOF'
export const twice = (n: number): number => n * 2;
EOF
cat > cyc/a.ts <<'EOF'
import { b } from "./b";
export const a = "a";
export function fromB(): string { return b(); }
EOF
cat > cyc/b.ts <<'EOF'
import { a } from "./a";
export function b(): string { return "b sees " + a; }
// During the cycle a's bindings exist but are not initialized yet.
let early: string;
try { early = a; } catch (e) { early = (e as Error).constructor.name; }
console.log("cycle early", early);
EOF
cat > lib/mixed.ts <<'EOF'
export default function (): string { return "def"; }
export const named = "named";
EOF
cat > lib/late.ts <<'EOF'
export const value = await new Promise<number>((r) => setTimeout(() => r(42), 5));
export const ready = true;
console.log("late evaluated");
EOF
cat > lib/pick-one.ts <<'EOF'
export default 1;
EOF
cat > lib/pick-two.ts <<'EOF'
export default 2;
export const label = "two";
EOF
cat > lib/written.ts <<'EOF'
export const viaJs: string = "ts behind .js";
EOF
cat > lib/data.json <<'EOF'
{ "name": "data", "list": [1, 2, 3] }
EOF
agree graph 0 "cycle early ReferenceError
live 0 1 1 2 2
index util 8
cycle a b sees a
default def named
late evaluated
tla true 42
dynamic 2 two
same true
missing ERR_MODULE_NOT_FOUND
meta string true true
js-name ts behind .js 3 data" "" main.ts

# A cycle entered from its first module: the second sees the first's hoisted functions (a default one
# too) but not its class yet; a renamed `let` export stays live.
mkdir cycle2
cat > cycle2/a.ts <<'EOF'
import { fromB, useClass } from "./b";
export function hoisted(): string { return "hoisted a"; }
export class Late { static v = "late"; }
export let counter = 1;
export default function defaultFn(): string { return "default a"; }
let value = "first";
export { value as renamedValue };
export function change(): void { value = "changed"; counter++; }
console.log("a evaluated", fromB, useClass());
EOF
cat > cycle2/b.ts <<'EOF'
import defaultFn, { hoisted, Late, renamedValue, change, counter } from "./a";
export const fromB: string = hoisted() + " + " + defaultFn();
export function useClass(): string { return Late.v + " " + renamedValue + " " + counter; }
let tdz: string;
try { tdz = Late.v; } catch (e) { tdz = (e as Error).name; }
console.log("b evaluated", tdz);
export function later(): string { change(); return renamedValue + " " + counter; }
EOF
cat > cycle2/main.ts <<'EOF'
import "./a";
import { later } from "./b";
console.log("main", later());
EOF
agree cycle_hoisting 0 "b evaluated ReferenceError
a evaluated hoisted a + default a late first 1
main changed 2" "" cycle2/main.ts

# import.meta.path, dir, file and main (the runtime's own members) in the entry and in an import.
cat > meta.ts <<'EOF'
import { where, whereMain } from "./lib/where";
console.log(import.meta.path === process.argv[1], where.endsWith("/lib/where.ts"), whereMain);
console.log(import.meta.dir + "/" + import.meta.file === import.meta.path, import.meta.main, import.meta.file);
EOF
cat > lib/where.ts <<'EOF'
export const where: string = import.meta.path;
export const whereMain: boolean = import.meta.main;
EOF
check_run meta 0 "true true false
true true meta.ts" "" meta.ts

# An error thrown while the graph evaluates stops it with exit code 1 and names the file it came from.
mkdir broken
echo 'import { x } from "./dep"; console.log("never", x);' > broken/main.ts
printf 'export const x: number = 1;\nthrow new RangeError("dep failed");\n' > broken/dep.ts
agree evaluation_error 1 "" "broken/dep.ts:2:" broken/main.ts
grep -qF "RangeError: dep failed" evaluation_error.err || { echo "evaluation_error: no message"; cat evaluation_error.err; failures=$((failures + 1)); }

exit $((failures > 0))
