# The microtask run loop: jobs keep their order around throwing jobs, an exit or a worker's
# termination inside a job stops the loop, and functions the engine calls as jobs survive being
# recompiled and collected around while the loop runs. Expected outputs are node's.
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
case_ worker_terminated_in_job_loop 0 "spinning
worker exit 1" "$w"' import { Worker } from "node:worker_threads";
const w = new Worker(`const { parentPort } = require("node:worker_threads");
let n = 0; function spin() { if (++n === 1000) parentPort.postMessage("spinning"); queueMicrotask(spin); } spin();`, { eval: true });
w.on("message", (m) => { say(m); w.terminate(); });
w.on("exit", (code) => say("worker exit " + code));'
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

exit $((failures > 0))
