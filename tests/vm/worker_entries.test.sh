# How a node:worker_threads worker starts and ends: code that fails to parse (given with eval or
# in a file) reaches the parent as a SyntaxError, while a missing file stays a plain error; data:
# URL entries run as ES modules (so `module` is not defined there) and one left in an unsettled
# top-level await exits with 13; `eval` with a URL filename is refused; `resourceLimits` stop a
# worker before its heap grows past them with ERR_WORKER_OUT_OF_MEMORY, while a worker within them
# ends normally and sees its limits; process._fatalException runs the uncaught-exception handling
# and says whether a listener took the error (a listener that throws ends a worker with 1); execArgv and an env's NODE_OPTIONS holding options a
# worker does not take are refused with ERR_WORKER_INVALID_EXEC_ARGV; getHeapSnapshot answers with a
# snapshot the worker takes of its own heap.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

case_() {
  printf '%s\n' "$4" >"$1.js"
  check_run "$1" "$2" "$3" "" "$1.js"
}

printf 'let x = ;\n' >"$work/broken.js"

case_ syntax_errors 0 'eval: SyntaxError true exit 1
file: SyntaxError true exit 1
missing: Error false exit 1' 'const { Worker } = require("node:worker_threads");
const path = require("node:path");
const runs = [["eval", "abc)", { eval: true }], ["file", path.join(__dirname, "broken.js"), {}], ["missing", path.join(__dirname, "none.js"), {}]];
(async () => {
  for (const [label, entry, options] of runs) {
    const w = new Worker(entry, options);
    let seen = "no error";
    w.on("error", (e) => { seen = e.name + " " + (e instanceof SyntaxError); });
    const code = await new Promise((resolve) => w.on("exit", resolve));
    console.log(label + ": " + seen + " exit " + code);
  }
})();'

case_ data_urls 0 'data:text/javascript,parentPort.postMessage(typeof module): message undefined, exit 0
data:text/javascript,module.exports = {}: ReferenceError, exit 1
data:text/javascript,await Promise.reject(new Error("no")): Error no, exit 1
data:text/javascript,await new Promise(() => {}): exit 13
data:text/plain,hello: RangeError, exit 1' 'const { Worker } = require("node:worker_threads");
const sources = [
  "data:text/javascript,parentPort.postMessage(typeof module)",
  "data:text/javascript,module.exports = {}",
  "data:text/javascript,await Promise.reject(new Error(\"no\"))",
  "data:text/javascript,await new Promise(() => {})",
  "data:text/plain,hello",
];
(async () => {
  for (const source of sources) {
    const text = source.startsWith("data:text/javascript,parentPort")
      ? "data:text/javascript," + encodeURIComponent("import { parentPort } from \"node:worker_threads\"; parentPort.postMessage(typeof module)")
      : source;
    const w = new Worker(new URL(text));
    const seen = [];
    w.on("message", (m) => seen.push("message " + m));
    w.on("error", (e) => seen.push(e.name + (e.message === "no" ? " no" : "")));
    const code = await new Promise((resolve) => w.on("exit", resolve));
    console.log(source + ": " + [...seen, "exit " + code].join(", "));
  }
})();'

case_ eval_with_url 0 'TypeError ERR_INVALID_ARG_VALUE The property '"'"'options.eval'"'"' must be false when '"'"'filename'"'"' is not a string. Received true' 'const { Worker } = require("node:worker_threads");
try { new Worker(new URL("file:///x.js"), { eval: true }); } catch (e) { console.log(e.name, e.code, e.message); }'

case_ resource_limits 0 'inside: {"maxYoungGenerationSizeMb":4,"maxOldGenerationSizeMb":16}
small: done exit 0 limits after {}
growing: ERR_WORKER_OUT_OF_MEMORY Worker terminated due to reaching memory limit: JS heap out of memory exit 1 within true' 'const { Worker, resourceLimits } = require("node:worker_threads");
const limits = { maxOldGenerationSizeMb: 16, maxYoungGenerationSizeMb: 4 };
if (JSON.stringify(resourceLimits) !== "{}") throw new Error("main thread limits " + JSON.stringify(resourceLimits));
(async () => {
  const small = new Worker(`
const { parentPort, resourceLimits } = require("node:worker_threads");
parentPort.postMessage("inside: " + JSON.stringify(resourceLimits));
const kept = [];
for (let i = 0; i < 2000; i++) kept.push(new Array(100).fill(i));
parentPort.postMessage("done");
`, { eval: true, resourceLimits: limits });
  const said = [];
  small.on("message", (m) => { if (m.startsWith("inside")) console.log(m); else said.push(m); });
  const smallCode = await new Promise((resolve) => small.on("exit", resolve));
  console.log("small: " + said.join(" ") + " exit " + smallCode + " limits after " + JSON.stringify(small.resourceLimits));
  // The heap the growing worker reports (its whole heap is the old space) stays near the limit: the
  // limit is checked as collections end, so a loaded machine can see the growth of one cycle above it
  // (an unchecked heap reached 100 MB here).
  const peak = new Float64Array(new SharedArrayBuffer(8));
  const growing = new Worker(`
const { workerData } = require("node:worker_threads");
const v8 = require("node:v8");
const kept = [];
for (;;) {
  for (let i = 0; i < 50; i++) kept.push(new Array(100).fill(kept.length));
  const old = v8.getHeapSpaceStatistics().find((space) => space.space_name === "old_space");
  workerData[0] = Math.max(workerData[0], old.space_size);
}
`, { eval: true, resourceLimits: limits, workerData: peak });
  let seen = "no error";
  growing.on("error", (e) => { seen = e.code + " " + e.message; });
  const code = await new Promise((resolve) => growing.on("exit", resolve));
  console.log("growing: " + seen + " exit " + code + " within " + (peak[0] > 0 && peak[0] < 2 * 16 * 1024 * 1024));
})();'

case_ fatal_exception 0 'worker: heard boom uncaughtException, taken true
worker exit 0
main: taken false' 'const { Worker, isMainThread, parentPort } = require("node:worker_threads");
if (isMainThread) {
  const w = new Worker(__filename);
  w.on("message", (m) => console.log("worker: " + m));
  w.on("exit", (code) => {
    console.log("worker exit " + code);
    const taken = process._fatalException(new Error("unheard"));
    process.exitCode = 0;
    console.log("main: taken " + taken);
  });
} else {
  let heard = "";
  process.once("uncaughtException", (e, origin) => { heard = "heard " + e.message + " " + origin; });
  const taken = process._fatalException(new Error("boom"));
  parentPort.postMessage(heard + ", taken " + taken);
}'

# execArgv and NODE_OPTIONS are checked against the options a worker may take, with node's texts;
# engine options pass in NODE_OPTIONS only.
case_ exec_argv 0 '["--foo"] ERR_WORKER_INVALID_EXEC_ARGV Initiated Worker with invalid execArgv flags: --foo
["--title=blah"] ERR_WORKER_INVALID_EXEC_ARGV Initiated Worker with invalid execArgv flags: --title=blah
["--redirect-warnings"] ERR_WORKER_INVALID_EXEC_ARGV Initiated Worker with invalid execArgv flags: --redirect-warnings requires an argument
["--no-warnings","--foo","--bar"] ERR_WORKER_INVALID_EXEC_ARGV Initiated Worker with invalid execArgv flags: --foo, --bar
["--conditions","x"] ok
["--no-deprecation","--trace_warnings"] ok
["-r"] ERR_WORKER_INVALID_EXEC_ARGV Initiated Worker with invalid execArgv flags: -r requires an argument
["--jitless"] ERR_WORKER_INVALID_EXEC_ARGV Initiated Worker with invalid execArgv flags: --jitless
engine options in NODE_OPTIONS ok
ERR_WORKER_INVALID_EXEC_ARGV Initiated Worker with invalid NODE_OPTIONS env variable: --title= is not allowed in NODE_OPTIONS' 'const { Worker } = require("node:worker_threads");
const tries = [["--foo"], ["--title=blah"], ["--redirect-warnings"], ["--no-warnings", "--foo", "--bar"], ["--conditions", "x"], ["--no-deprecation", "--trace_warnings"], ["-r"], ["--jitless"]];
for (const execArgv of tries) {
  try { new Worker("0", { eval: true, execArgv }).terminate(); console.log(JSON.stringify(execArgv), "ok"); }
  catch (e) { console.log(JSON.stringify(execArgv), e.code, e.message); }
}
try { new Worker("0", { eval: true, env: { NODE_OPTIONS: "--jitless --max-old-space-size --stack-trace-limit=5 --perf-basic-prof" } }).terminate(); console.log("engine options in NODE_OPTIONS ok"); } catch (e) { console.log(e.code, e.message); }
try { new Worker("0", { eval: true, env: { NODE_OPTIONS: "--title=x  --nonexistent" } }); } catch (e) { console.log(e.code, e.message); }'

# A worker given options of its own (execArgv, or NODE_OPTIONS in its env, which comes first) takes
# its deprecation switches from them, not from the command line; process.execArgv shows execArgv only.
case_ own_options 0 '[null,null] [null,null,[]]
[["--throw-deprecation"],null] [null,true,["--throw-deprecation"]]
[[],"--no-deprecation"] [true,null,[]]
[["--no-deprecation"],"--throw-deprecation"] [true,true,["--no-deprecation"]]
[null,"--throw-deprecation --no-warnings"] [null,true,[]]' 'const { Worker } = require("node:worker_threads");
const tries = [[undefined, undefined], [["--throw-deprecation"], undefined], [[], "--no-deprecation"], [["--no-deprecation"], "--throw-deprecation"], [undefined, "--throw-deprecation --no-warnings"]];
(async () => {
  for (const [execArgv, nodeOptions] of tries) {
    const env = nodeOptions === undefined ? undefined : { ...process.env, NODE_OPTIONS: nodeOptions };
    const w = new Worker("require('\''worker_threads'\'').parentPort.postMessage([process.noDeprecation, process.throwDeprecation, process.execArgv])", { eval: true, execArgv, env });
    const [message] = await Promise.all([new Promise((resolve) => w.once("message", resolve)), new Promise((resolve) => w.once("exit", resolve))]);
    console.log(JSON.stringify([execArgv, nodeOptions]), JSON.stringify(message));
  }
})();'

# An uncaughtException listener that throws ends a worker with 1 and hands its error to the parent.
case_ listener_throws 0 'error Error: ok
exit 1' 'const { Worker } = require("node:worker_threads");
const w = new Worker("process.on(\"uncaughtException\", () => { throw new Error(\"ok\") }); throw new Error(\"bad\");", { eval: true });
w.on("error", (e) => console.log("error", String(e)));
w.on("exit", (c) => console.log("exit", c));'

# getHeapSnapshot: two requests at once each get a whole V8-format snapshot in their stream; once
# the worker has ended the request is refused with ERR_WORKER_NOT_RUNNING.
case_ heap_snapshots 0 'true true
exit 0 ERR_WORKER_NOT_RUNNING' 'const { Worker } = require("node:worker_threads");
// The worker lives until told to end: a fixed lifetime could run out before two snapshots on a slow machine.
const w = new Worker("require(\"node:worker_threads\").parentPort.once(\"message\", () => process.exit(0))", { eval: true });
w.once("online", async () => {
  const streams = await Promise.all([w.getHeapSnapshot(), w.getHeapSnapshot()]);
  console.log(...streams.map((s) => JSON.parse(s.read()).nodes.length > 0));
  w.once("exit", (code) => w.getHeapSnapshot().catch((e) => console.log("exit", code, e.code)));
  w.postMessage("end");
});'

exit $((failures > 0))
