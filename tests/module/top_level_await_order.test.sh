# Modules with top-level await evaluate in the language's order, as node runs them: a module that
# waits for nothing does not wait for an earlier sibling's await, import() of a module still in its
# await settles when that module is done, and a failed evaluation is the same error at every import.
# A module's awaits take their turns among then-callbacks, async functions, thenables and queued
# microtasks as node's do, and rejections at a top-level await are caught there or end the program.
# A module body kept across many awaits (some from timers, with collections between them) goes on
# where it stopped.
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
== interleaved | fn start;body start;then 1;fn 1;tla 1;then 2;fn 2;tla 2;then 3;fn 3;thenable then;then 4;tla 3;micro;tla 4;timer;tla after timer
main.mjs	const say = (t) => console.log(t); Promise.resolve().then(() => say("then 1")).then(() => say("then 2")).then(() => say("then 3")).then(() => say("then 4")); (async () => { say("fn start"); await null; say("fn 1"); await undefined; say("fn 2"); await Promise.resolve(); say("fn 3"); })(); say("body start"); await undefined; say("tla 1"); await Promise.resolve(); say("tla 2"); await { then(resolve) { say("thenable then"); resolve(); } }; say("tla 3"); queueMicrotask(() => say("micro")); await null; say("tla 4"); setTimeout(() => say("timer")); await new Promise((resolve) => setTimeout(resolve, 1)); say("tla after timer");
== rejections_caught | caught one;caught two;caught three;then;caught four;end
main.mjs	const say = (t) => console.log(t); try { await Promise.reject(new Error("one")); } catch (e) { say("caught " + e.message); } try { await { then(_, reject) { reject(new Error("two")); } }; } catch (e) { say("caught " + e.message); } try { await { get then() { throw new Error("three"); } }; } catch (e) { say("caught " + e.message); } Promise.resolve().then(() => say("then")); try { await (async () => { await null; throw new Error("four"); })(); } catch (e) { say("caught " + e.message); } say("end");
== unhandled_after_await | after;unhandled left
main.mjs	process.on("unhandledRejection", (e) => console.log("unhandled " + e.message)); await null; Promise.reject(new Error("left")); await null; console.log("after");
== importer_after_dependency | dep start;sync dep;dep then;dep after await;dep end;main;main then;main after await
main.mjs	import "./dep.mjs"; import "./sync.mjs"; Promise.resolve().then(() => console.log("main then")); console.log("main"); await null; console.log("main after await");
dep.mjs	console.log("dep start"); Promise.resolve().then(() => console.log("dep then")); await null; console.log("dep after await"); await null; console.log("dep end");
sync.mjs	console.log("sync dep");
== import_among_thens | then 1;then 2;then 3;then 4;then 5;then 6;dep start;dep then;dep after await;imported 1
main.mjs	const say = (t) => console.log(t); Promise.resolve().then(() => say("then 1")).then(() => say("then 2")).then(() => say("then 3")).then(() => say("then 4")).then(() => say("then 5")).then(() => say("then 6")); const m = await import("./dep.mjs"); say("imported " + m.value);
dep.mjs	console.log("dep start"); Promise.resolve().then(() => console.log("dep then")); await null; console.log("dep after await"); export const value = 1;
== collected_between_awaits | sum 19900;done
main.mjs	let sum = 0; for (let i = 0; i < 200; i++) { await (i % 2 ? null : new Promise((resolve) => setTimeout(resolve, 0))); if (i % 50 === 0) globalThis.Kiv?.gc(true); sum += [i].map((x) => x)[0]; } console.log("sum " + sum); await null; console.log("done");
EOF_CASES

run_module_cases

# A rejection awaited at the top level and not caught ends the program with its error.
mkdir -p uncaught
printf '%s\n' 'process.on("exit", (c) => console.log("exit " + c)); await null; console.log("before"); await Promise.reject(new Error("at top level")); console.log("not here");' > uncaught/main.mjs
check_run uncaught 1 "before
exit 1" "at top level" uncaught/main.mjs

exit $((failures > 0))
