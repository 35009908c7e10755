# ES modules reached again in each evaluation state, as node answers: a module waiting on an await
# that a failed walk also waited for still lets its other importers run (y is imported once x has
# failed, and slow's await ends only when y's walk has reached it); require() of a module in its
# top-level await is refused, and of a module whose evaluation failed throws that same error.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/../cli/module_case_table.sh" || exit 1

# A refusal of require() prints "refused" (node's and our texts differ).
read_module_cases <<'EOF_CASES'
== failed_walk_waiter | slow start;bad;x failed: bad sync;slow end;y body;y done
main.mjs	import("./x.mjs").catch(e => { console.log("x failed:", e.message); import("./y.mjs").then(() => console.log("y done")); });
x.mjs	import "./slow.mjs"; import "./bad.mjs"; console.log("x body");
y.mjs	import "./slow.mjs"; import "./release.mjs"; console.log("y body");
release.mjs	globalThis.releaseSlow();
slow.mjs	console.log("slow start"); await new Promise(r => (globalThis.releaseSlow = r)); console.log("slow end");
bad.mjs	console.log("bad"); throw new Error("bad sync");
== failed_cycle_waiter | slow start;b;x failed: in cycle;slow end;y body;y done
main.mjs	import("./x.mjs").catch(e => { console.log("x failed:", e.message); import("./y.mjs").then(() => console.log("y done")); });
x.mjs	import "./a.mjs"; console.log("x body");
a.mjs	import "./slow.mjs"; import "./b.mjs"; console.log("a body");
b.mjs	import "./a.mjs"; console.log("b"); throw new Error("in cycle");
y.mjs	import "./slow.mjs"; import "./release.mjs"; console.log("y body");
release.mjs	globalThis.releaseSlow();
slow.mjs	console.log("slow start"); await new Promise(r => (globalThis.releaseSlow = r)); console.log("slow end");
== require_while_waiting | refused;slow end;main
main.mjs	import "./slow.mjs"; console.log("main");
slow.mjs	import { createRequire } from "node:module"; const require = createRequire(import.meta.url); setTimeout(() => { try { console.log("got", require("./slow.mjs").v); } catch (e) { console.log(e.code === "ERR_REQUIRE_ASYNC_MODULE" || e.message.includes("await import()") ? "refused" : e.message); } }, 1); await new Promise(r => setTimeout(r, 30)); export const v = 5; console.log("slow end");
== require_after_failed_import | bad runs;bad true
main.mjs	import { createRequire } from "node:module"; const require = createRequire(import.meta.url); const e1 = await import("./bad.mjs").catch(e => e); let e2; try { console.log("no error", Object.keys(require("./bad.mjs"))); } catch (e) { e2 = e; } console.log(e1.message, e1 === e2);
bad.mjs	export const a = 1; console.log("bad runs"); throw new Error("bad");
== cache_after_failed_import | false false false true
main.mjs	import { createRequire } from "node:module"; const require = createRequire(import.meta.url); await import("./bad.mjs").catch(() => {}); const key = import.meta.dirname + "/bad.mjs"; console.log(Object.keys(require.cache).includes(key), key in require.cache, Object.getOwnPropertyNames(require.cache).includes(key), require.cache[key] === undefined);
bad.mjs	throw new Error("bad");
== require_after_import | 1 true
main.mjs	import { createRequire } from "node:module"; const require = createRequire(import.meta.url); const ns = await import("./ok.mjs"); console.log(require("./ok.mjs").x, require("./ok.mjs") === ns);
ok.mjs	export const x = 1;
EOF_CASES

run_module_cases

exit $((failures > 0))
