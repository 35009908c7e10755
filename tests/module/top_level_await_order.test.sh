# Modules with top-level await evaluate in the language's order, as node runs them: a module that
# waits for nothing does not wait for an earlier sibling's await, import() of a module still in its
# await settles when that module is done, and a failed evaluation is the same error at every import.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
source "$KIV_TEST_DIR/../cli/module_case_table.sh" || exit 1

read_module_cases <<'EOF_CASES'
== siblings | slow start;fast;slow end;main
main.mjs	import "./slow.mjs"; import "./fast.mjs"; console.log("main");
slow.mjs	console.log("slow start"); await new Promise(r => setTimeout(r, 10)); console.log("slow end");
fast.mjs	console.log("fast");
== sync_parent | leaf start;other;leaf end;mid after leaf;main
main.mjs	import "./mid.mjs"; import "./other.mjs"; console.log("main");
mid.mjs	import "./leaf.mjs"; console.log("mid after leaf");
leaf.mjs	console.log("leaf start"); await new Promise(r => setTimeout(r, 5)); console.log("leaf end");
other.mjs	console.log("other");
== cycle | c start;c end;b;a start;a end;main
main.mjs	import "./a.mjs"; console.log("main");
a.mjs	import "./b.mjs"; console.log("a start"); await 0; console.log("a end");
b.mjs	import "./a.mjs"; import "./c.mjs"; console.log("b");
c.mjs	console.log("c start"); await 0; console.log("c end");
== import_waits | slow start;slow end;a runs true;slow loaded true;a loaded
main.mjs	const a = import("./a.mjs").then(() => console.log("a loaded")); setTimeout(() => import("./slow.mjs").then(m => console.log("slow loaded", m.done)), 1); await a;
a.mjs	import { done } from "./slow.mjs"; console.log("a runs", done);
slow.mjs	export let done = false; console.log("slow start"); await new Promise(r => setTimeout(r, 30)); done = true; console.log("slow end");
== failure_kept | bad runs 1;bad true true
main.mjs	const e1 = await import("./bad.mjs").catch(e => e); const e2 = await import("./bad.mjs").catch(e => e); const e3 = await import("./user.mjs").catch(e => e); console.log(e1.message, e1 === e2, e1 === e3);
bad.mjs	globalThis.runs = (globalThis.runs || 0) + 1; console.log("bad runs", globalThis.runs); throw new Error("bad");
user.mjs	import "./bad.mjs"; console.log("user runs");
== async_failure | child start;sibling;parent failed: late;same error: true
main.mjs	const e = await import("./parent.mjs").catch(e => e); console.log("parent failed:", e.message); const again = await import("./child.mjs").catch(e => e); console.log("same error:", e === again);
parent.mjs	import "./child.mjs"; import "./sibling.mjs"; console.log("parent body");
child.mjs	console.log("child start"); await null; throw new Error("late");
sibling.mjs	console.log("sibling");
EOF_CASES

run_module_cases

exit $((failures > 0))
