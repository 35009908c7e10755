# The microtask run loop: jobs keep their order around throwing jobs, an exit or a worker's
# termination inside a job stops the loop, and functions the engine calls as jobs survive being
# recompiled and collected around while the loop runs. Runs of jobs share one entry into the
# engine: they break at jobs of another realm or async context, leave no frame in stacks, and a job
# may drain the queue itself. Jobs of several contexts taking turns run each under its own.
# Expected outputs are node's unless a case says otherwise.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1
check_timeout=60

# case_ <name> <exit code> <stdout> <script>
case_() {
  printf '%s\n' "$4" > "$1.mjs"
  check_kiv "$1" "$2" "$3" "" --expose-gc run "$1.mjs"
}

w='const say = (t) => process.stdout.write(t + "\n");'

case_ throwing_jobs_in_order 0 "a
caught one
b
caught two
c
e
caught three
d
f
timer" "$w"' process.on("uncaughtException", (e) => say("caught " + e.message));
queueMicrotask(() => say("a"));
queueMicrotask(() => { throw new Error("one"); });
Promise.resolve().then(() => say("b"));
queueMicrotask(() => { throw new Error("two"); });
queueMicrotask(() => { say("c"); queueMicrotask(() => { throw new Error("three"); }); Promise.resolve().then(() => say("d")); });
(async () => { await null; say("e"); await undefined; say("f"); })();
setTimeout(() => say("timer"), 1);'
case_ exit_inside_job 3 "a
exit 3" "$w"' process.on("exit", (c) => say("exit " + c));
queueMicrotask(() => say("a"));
queueMicrotask(() => { process.exit(3); });
queueMicrotask(() => say("after exit"));
Promise.resolve().then(() => say("promise after exit"));'
case_ exit_inside_await_loops 0 "exit 0" "$w"' process.on("exit", (c) => say("exit " + c));
(async () => { for (let i = 0; ; i++) { await undefined; if (i === 100000) process.exit(0); } })();
(async () => { for (let i = 0; ; i++) { await null; if (i === 100001) say("other loop ran past exit"); } })();'
# A worker spinning on queueMicrotask, then on awaits.
spins=('function spin() { if (++n === 1000) parentPort.postMessage("spinning"); queueMicrotask(spin); } spin();'
  '(async () => { for (;;) { await null; if (++n === 1000) parentPort.postMessage("spinning"); } })();')
for i in "${!spins[@]}"; do
  case_ "worker_terminated_in_job_loop_$i" 0 "spinning
worker exit 1" "$w"' import { Worker } from "node:worker_threads";
const w = new Worker(`const { parentPort } = require("node:worker_threads");
let n = 0; '"${spins[$i]}"'`, { eval: true });
w.on("message", (m) => { say(m); w.terminate(); });
w.on("exit", (code) => say("worker exit " + code));'
done
# The job changes the types it sees halfway, so its optimized code is thrown away while the loop
# keeps calling it, with full collections on the way.
case_ jobs_recompiled_and_collected 0 "sum 615000" "$w"' const collect = globalThis.gc ?? (() => {});
let sum = 0;
function job(v) { sum += typeof v === "number" ? v : v.length; }
const values = [1, "ab", 3, { length: 4 }, 5.5];
let left = 300000;
function step() {
  job(left > 150000 ? 1 : values[left % values.length]);
  if (left % 50000 === 0) collect();
  if (--left > 0) queueMicrotask(step);
  else say("sum " + sum);
}
queueMicrotask(step);'

case_ jobs_of_two_realms 0 "main 1
ctx 1
ctx 2
main 2
ctx 3
main 3
ctx 4
ctx 5
main 4" "$w"' import vm from "node:vm";
const ctx = vm.createContext({ say });
queueMicrotask(() => say("main 1"));
vm.runInContext(`Promise.resolve().then(() => say("ctx 1")); Promise.resolve().then(() => say("ctx 2"));`, ctx);
Promise.resolve().then(() => say("main 2"));
vm.runInContext(`Promise.resolve().then(() => { say("ctx 3"); Promise.resolve().then(() => say("ctx 4")); })`, ctx);
Promise.resolve().then(() => { say("main 3"); vm.runInContext(`Promise.resolve().then(() => say("ctx 5"))`, ctx); }).then(() => say("main 4"));'
case_ jobs_in_and_out_of_contexts 0 "a -
b s1
c s1
d -
e s2
g -
arguments 0 this undefined
f s2
h -" "$w"' import { AsyncLocalStorage } from "node:async_hooks";
const als = new AsyncLocalStorage();
const show = (t) => say(t + " " + (als.getStore() ?? "-"));
queueMicrotask(() => show("a"));
als.run("s1", () => { queueMicrotask(() => show("b")); Promise.resolve().then(() => show("c")); });
Promise.resolve().then(() => show("d"));
als.run("s2", async () => { await null; show("e"); await undefined; show("f"); });
(async () => { await null; show("g"); await null; show("h"); })();
queueMicrotask(function () { say("arguments " + arguments.length + " this " + typeof this); });'
# Jobs of several contexts taking turns in one run: each runs under its own, the next job under its
# own again after one that throws, enters another store or drains the queue.
case_ context_jobs_taking_turns 0 "a s1
caught one
b s1
c -
d s2
caught two
catch r s2
entered e
await 0 s1
after enterWith s2
await 1 s1
await 2 s1
timer s3" "$w"' import { AsyncLocalStorage } from "node:async_hooks";
const als = new AsyncLocalStorage();
const show = (t) => say(t + " " + (als.getStore() ?? "-"));
process.on("uncaughtException", (e) => say("caught " + e.message));
als.run("s1", () => {
  queueMicrotask(() => show("a"));
  queueMicrotask(() => { throw new Error("one"); });
  Promise.resolve().then(() => show("b"));
});
queueMicrotask(() => show("c"));
als.run("s2", () => {
  queueMicrotask(() => { show("d"); throw new Error("two"); });
  Promise.reject(new Error("r")).catch((e) => show("catch " + e.message));
  Promise.resolve().then(() => { als.enterWith("e"); show("entered"); }).then(() => show("after enterWith"));
});
als.run("s1", async () => { for (let i = 0; i < 3; i++) { await null; show("await " + i); } });
als.run("s3", () => setTimeout(() => show("timer")));'
# Kiv's own stacks (node's show its queue's frames): a job's stack holds the job alone.
case_ job_stacks_hold_the_job 0 "qm -
then then1
await awaiter
thrown -" "$w"' const frames = (e) => e.stack.split("\n").slice(1).map((l) => l.trim().split(" ")).map((w) => (w.length > 2 ? w[w.length - 2] : "-")).join(",");
queueMicrotask(() => say("qm " + frames(new Error())));
Promise.resolve().then(function then1() { say("then " + frames(new Error())); });
(async function awaiter() { await null; say("await " + frames(new Error())); })();
queueMicrotask(() => { try { null.x; } catch (e) { say("thrown " + frames(e)); } });'
# A job that drains the queue runs the jobs behind it, throwing ones too, before it goes on
# (kiv:jsc; node has no such call).
case_ job_drains_the_queue 0 "a
x
y
z
caught thrown in nested
w
await 0
c
rejected in nested
await 1
await 2
b after drain" "$w"' import { drainMicrotasks } from "kiv:jsc";
process.on("uncaughtException", (e) => say("caught " + e.message));
queueMicrotask(() => { say("a"); queueMicrotask(() => say("c")); drainMicrotasks(); say("b after drain"); });
queueMicrotask(() => say("x"));
Promise.resolve().then(() => { say("y"); throw new Error("in nested"); }).catch((e) => say("rejected " + e.message));
queueMicrotask(() => { say("z"); throw new Error("thrown in nested"); });
queueMicrotask(() => say("w"));
(async () => { for (let i = 0; i < 3; i++) { await null; say("await " + i); } })();'
# The same under a context: the nested run's jobs under their own, the draining job's after it.
case_ context_job_drains_the_queue 0 "drain s1
await 0 s2
x s1
await 1 s2
z s1
after drain s1" "$w"' import { drainMicrotasks } from "kiv:jsc";
import { AsyncLocalStorage } from "node:async_hooks";
const als = new AsyncLocalStorage();
const show = (t) => say(t + " " + (als.getStore() ?? "-"));
als.run("s1", () => queueMicrotask(() => {
  show("drain");
  queueMicrotask(() => { show("x"); queueMicrotask(() => show("z")); });
  drainMicrotasks();
  show("after drain");
}));
als.run("s2", async () => { for (let i = 0; i < 2; i++) { await null; show("await " + i); } });'
# A job queued while the queue is empty is the next one: it comes before every job queued after it,
# also when the job that queued it throws, exits a run at another realm, drains the queue or runs
# a collection while its arguments are held nowhere else.
case_ next_job_ahead_of_later_ones 0 "first
then 1
qm 2
then 3
qm 4
caught boom
after throw
ctx job
main after ctx
handed to the drain
queued behind it
after drain
kept 7 7
done" "$w"' import vm from "node:vm";
import { drainMicrotasks } from "kiv:jsc";
const collect = globalThis.gc ?? (() => {});
process.on("uncaughtException", (e) => say("caught " + e.message));
const ctx = vm.createContext({ say });
const steps = [
  () => { say("first"); Promise.resolve(1).then((v) => say("then " + v)); queueMicrotask(() => say("qm 2")); },
  () => { Promise.resolve(3).then((v) => say("then " + v)); queueMicrotask(() => say("qm 4")); },
  () => { queueMicrotask(() => say("after throw")); throw new Error("boom"); },
  () => { vm.runInContext(`Promise.resolve().then(() => say("ctx job"))`, ctx); Promise.resolve().then(() => say("main after ctx")); },
  () => {
    Promise.resolve().then(() => say("handed to the drain"));
    queueMicrotask(() => say("queued behind it"));
    drainMicrotasks();
    say("after drain");
  },
  () => {
    const make = () => ({ list: Array.from({ length: 7 }, (_, i) => ({ i })) });
    new Promise((resolve) => resolve(make())).then((value) => say("kept " + value.list.length + " " + value.list.filter((e, i) => e.i === i).length));
    for (let i = 0; i < 20; i++) new Array(100000).fill({});
    collect();
  },
];
// Each step runs alone in its turn, so what it queues meets an empty queue.
(async () => {
  for (const step of steps) {
    await new Promise((resolve) => { queueMicrotask(step); setTimeout(resolve, 5); });
  }
  say("done");
})();'
# A drain with no stack left to enter the engine: the jobs fail as overflows (or run), and the
# loop ends. A job's overflow is the program's uncaught error: it is reported and ends the run
# with exit code 1 there; jobs that all ran let the timer report.
printf '%s\n' "$w"' import { drainMicrotasks } from "kiv:jsc";
let ran = 0, drained = 0;
function deep() { try { deep(); } catch { queueMicrotask(() => ran++); queueMicrotask(() => ran++); drainMicrotasks(); drained++; } }
deep();
setTimeout(() => say("ran " + ran + " drained " + (drained > 0)));' > drain_without_stack.mjs
out=$(timeout "$check_timeout" "$KIV" run drain_without_stack.mjs 2>drain_without_stack.err </dev/null)
status=$?
if ! { [[ $status -eq 0 && $out =~ ^ran\ 2\ drained\ true$ ]] \
    || { [[ $status -eq 1 && -z $out ]] && grep -q "RangeError: Maximum call stack size exceeded" drain_without_stack.err; }; }; then
  printf 'drain_without_stack: exit %s, stdout:\n%s\n' "$status" "$out"
  failures=$((failures + 1))
fi

exit $((failures > 0))
