# Worker threads through `kiv run`: a worker starts, exchanges messages with its parent (values
# cloned both ways), reports errors and ends with its exit code; each row is a parent script, the
# worker script beside it, the exit code and the exact standard output.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

# row <name> <exit code> <stdout> <parent script> <worker script>
row() {
  local name=$1 code=$2 want_out=$3 parent=$4 child=$5
  mkdir -p "$name"
  printf '%s\n' "$parent" > "$name/main.mjs"
  printf '%s\n' "$child" > "$name/worker.mjs"
  local out status
  out=$(cd "$name" && timeout 20 "$KIV" run main.mjs 2>stderr </dev/null)
  status=$?
  if [ "$status" -ne "$code" ] || [ "$out" != "$want_out" ]; then
    printf '%s: exit %s (want %s)\n--- stdout:\n%s\n--- wanted:\n%s\n--- stderr:\n%s\n' \
      "$name" "$status" "$code" "$out" "$want_out" "$(cat "$name/stderr")"
    failures=$((failures + 1))
  fi
}

say='const say = (t) => process.stdout.write(t + "\n");'

row ping_pong 0 "open
got 42
close 0 Worker terminated normally" "$say"'
const w = new Worker("./worker.mjs");
w.addEventListener("open", () => say("open"));
w.onmessage = (e) => { say("got " + e.data); w.terminate(); };
w.addEventListener("close", (e) => say("close " + e.code + " " + e.reason));
w.postMessage(21);' \
'self.onmessage = (e) => postMessage(e.data * 2);'

row cloned_values 0 'Map 1 true
Date 1000
cycle true
bytes 1,2,3 Uint8Array
error TypeError bad
big 12345678901234567890
holes 3 false' "$say"'
const w = new Worker("./worker.mjs");
w.onmessage = ({ data }) => {
  say(data.map.constructor.name + " " + data.map.get("a") + " " + (data.set instanceof Set && data.set.has(2)));
  say(data.date.constructor.name + " " + data.date.getTime());
  say("cycle " + (data.self === data));
  say("bytes " + Array.from(data.bytes).join(",") + " " + data.bytes.constructor.name);
  say("error " + data.err.name + " " + data.err.message);
  say("big " + data.big);
  say("holes " + data.holes.length + " " + (1 in data.holes));
};
' \
'const value = { map: new Map([["a", 1]]), set: new Set([2]), date: new Date(1000),
  bytes: new Uint8Array([1, 2, 3]), err: new TypeError("bad"), big: 12345678901234567890n, holes: [1, , 3] };
value.self = value;
postMessage(value);'

row early_messages_in_order 0 "1
2
3" "$say"'
const w = new Worker("./worker.mjs");
let n = 0;
w.onmessage = (e) => { say(e.data); if (++n === 3) w.terminate(); };
w.postMessage(1); w.postMessage(2); w.postMessage(3);' \
'await new Promise((r) => setTimeout(r, 20));
self.addEventListener("message", (e) => postMessage(e.data));'

row ends_on_its_own 0 "from worker
close 0" "$say"'
const w = new Worker("./worker.mjs");
w.onmessage = (e) => say(e.data);
w.addEventListener("close", (e) => say("close " + e.code));' \
'postMessage("from worker");'

row exit_code_of_worker 0 "close 3 Worker exited abnormally" "$say"'
const w = new Worker("./worker.mjs");
w.addEventListener("close", (e) => say("close " + e.code + " " + e.reason));' \
'process.exit(3);'

# process.exit in a worker ends its script at once: its 'exit' listeners run, the ticks and
# immediates it had queued do not.
row exit_drops_queued_work 0 "tick 1
exit listener 4
close 4" "$say"'
const w = new Worker("./worker.mjs");
w.addEventListener("close", (e) => say("close " + e.code));' \
'const say = (t) => process.stdout.write(t + "\n");
process.on("exit", (code) => say("exit listener " + code));
process.nextTick(() => { say("tick 1"); process.exit(4); });
process.nextTick(() => say("tick 2"));
Promise.resolve().then(() => process.nextTick(() => say("tick 3")));
setImmediate(() => say("immediate"));'

row uncaught_error_reaches_parent 0 "error true kaput
close 1" "$say"'
const w = new Worker("./worker.mjs");
w.onerror = (e) => say("error " + (e.error instanceof Error) + " " + e.error.message);
w.addEventListener("close", (e) => say("close " + e.code));' \
'setTimeout(() => { throw new Error("kaput"); }, 1);'

# The event carries the error's own message and where it was thrown in the worker's file.
row error_event_location 0 "kaput worker.mjs 2 26 TypeError" "$say"'
const w = new Worker("./worker.mjs");
w.onerror = (e) => say([e.message, e.filename.split("/").pop(), e.lineno, e.colno, e.error.name].join(" "));' \
'const unused = 1;
setTimeout(() => { throw new TypeError("kaput"); }, 1);'

row missing_entry 0 "error Error in worker
close 1" "$say"'
const w = new Worker("./nowhere.mjs");
w.onerror = (e) => say("error " + e.message.split(":")[0]);
w.addEventListener("close", (e) => say("close " + e.code));' \
''

row unheard_worker_error_fails_parent 1 "" \
'new Worker("./worker.mjs");' \
'throw new Error("nobody listens");'

# What a worker wrote before it failed is out before its "error" event, as in node, also when it
# wrote and failed while the parent was still making it (a getter of the options takes its time).
row output_before_error 0 "worker 1
worker 2
error kaput
exit 1" 'import { Worker } from "node:worker_threads";
const w = new Worker("./worker.mjs", { get stdout() { const end = Date.now() + 300; while (Date.now() < end); return false; } });
w.on("error", (e) => console.log("error " + e.message));
w.on("exit", (code) => console.log("exit " + code));' \
'console.log("worker 1");
process.stdout.write("worker 2\n");
Promise.reject(new Error("kaput"));'

row unref_does_not_keep_parent 0 "main done" "$say"'
const w = new Worker("./worker.mjs");
w.unref();
say("main done");' \
'setInterval(() => {}, 1000);'

row name_and_thread_ids 0 "1 true
after close -1" "$say"'
const w = new Worker("./worker.mjs", { name: "helper" });
say(w.threadId + " " + Kiv.isMainThread);
w.addEventListener("close", () => say("after close " + w.threadId));' \
''

# Worker thread ids count from 1 in creation order, as node numbers them.
row thread_ids_count_up 0 "1 2 3" "$say"'
const ws = [new Worker("./worker.mjs"), new Worker("./worker.mjs"), new Worker("./worker.mjs")];
say(ws.map((w) => w.threadId).join(" "));
ws.forEach((w) => w.terminate());' \
''

row clone_errors 0 "DataCloneError
InvalidStateError Worker has been terminated" "$say"'
const w = new Worker("./worker.mjs");
try { w.postMessage(() => 1); } catch (e) { say(e.name); }
w.addEventListener("close", () => setTimeout(() => {
  try { w.postMessage(1); } catch (e) { say(e.name + " " + e.message); }
}));
w.terminate();' \
'setInterval(() => {}, 1000);'

row worker_sees_env_and_argv 0 "yes a b false" "$say"'
process.env.FROM_PARENT = "yes";
const w = new Worker("./worker.mjs", { argv: ["a", "b"] });
w.onmessage = (e) => say(e.data);' \
'postMessage(process.env.FROM_PARENT + " " + process.argv.slice(2).join(" ") + " " + Kiv.isMainThread);'

row many_workers_in_turn 0 "done 40" "$say"'
let done = 0;
function next() {
  if (done === 40) { say("done " + done); return; }
  const w = new Worker("./worker.mjs");
  w.onmessage = () => {};
  w.addEventListener("close", () => { done++; next(); });
}
next();' \
'postMessage(new Uint8Array(1 << 16));'

row process_exit_waits_for_busy_worker 5 "started" "$say"'
const w = new Worker("./worker.mjs");
w.onmessage = () => { say("started"); process.exit(5); };' \
'postMessage(1); setInterval(() => {}, 1000);'

# A worker's VM is freed at its end: 200 workers in turn leave the process as large as 20 do.
rss_after() {
  cat > "leak$1.mjs" <<EOF
let done = 0;
function next() {
  // A full collection first in both runs: its helper threads start with the first one, which
  // otherwise comes at a time of the collector's choosing.
  if (done === $1) { Kiv.gc(true); setTimeout(() => {}, 60000); process.stdout.write(process.pid + "\n"); return; }
  const w = new Worker("./leak_worker.mjs");
  w.addEventListener("close", () => { done++; next(); });
}
next();
EOF
  echo 'postMessage(new Array(10000).fill("x").join(""));' > leak_worker.mjs
  "$KIV" run "leak$1.mjs" > "leak$1.pid" 2>/dev/null &
  local runner=$!
  local pid=""
  # 200 workers one after another take seconds alone, far longer on a loaded machine.
  for _ in $(seq 1 2400); do pid=$(cat "leak$1.pid" 2>/dev/null); [ -n "$pid" ] && break; sleep 0.05; done
  local rss threads
  # The program waits (a minute at most) until its status has been read: a fixed short life ended
  # it before a loaded machine's reads.
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  threads=$(awk '/Threads/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  kill "$runner" 2>/dev/null
  wait "$runner"
  echo "${rss:-0} ${threads:-0}"
}
read -r small small_threads < <(rss_after 20)
read -r large large_threads < <(rss_after 200)
# A leaked VM costs megabytes; 180 of them would add far more than 60 MB.
if [ "$small" -eq 0 ] || [ "$large" -eq 0 ] || [ "$large" -gt $((small + 61440)) ] || [ "$large_threads" -gt $((small_threads + 4)) ]; then
  echo "leak: rss ${small} kB after 20 workers, ${large} kB after 200; threads ${small_threads} and ${large_threads}"
  failures=$((failures + 1))
fi

# A worker keeps process.cwd() until the main thread changes directory, then reads the new one;
# chdir itself is refused in a worker.
row cwd_follows_main_thread 0 "same true
moved true
chdir ERR_WORKER_UNSUPPORTED_OPERATION" "$say"'
import { Worker } from "node:worker_threads";
import { dirname } from "node:path";
const w = new Worker("./worker.mjs");
w.on("message", (m) => {
  if (m.first !== undefined) {
    say("same " + (m.first === process.cwd()));
    process.chdir("..");
    w.postMessage("moved");
  } else {
    say("moved " + (m.second === process.cwd()));
    say("chdir " + m.chdir);
    w.terminate();
  }
});' \
'import { parentPort } from "node:worker_threads";
parentPort.postMessage({ first: process.cwd() });
parentPort.once("message", () => {
  let code;
  try { process.chdir("/"); } catch (e) { code = e.code; }
  parentPort.postMessage({ second: process.cwd(), chdir: code });
});'


# Worker is an EventTarget: the prototype chain, listener options (once, signal, capture order
# with the on-handlers), dispatchEvent on the worker itself, what its events are, and the
# process's "worker" event announcing it.
row worker_is_an_event_target 0 "chain true true true
own postMessage,terminate,ref,unref,getHeapSnapshot,threadId,onmessage,onerror,onmessageerror,constructor
custom true true false
announced true
once 1 MessageEvent true true
handler 1
handler 2
listener 2
error ErrorEvent true boom worker.mjs
close CloseEvent 1 false" "$say"'
const w = new Worker("./worker.mjs");
say("chain " + (w instanceof EventTarget) + " " + (Object.getPrototypeOf(Worker) === EventTarget) + " " + (Object.getPrototypeOf(Worker.prototype) === EventTarget.prototype));
say("own " + Object.getOwnPropertyNames(Worker.prototype).join());
w.addEventListener("custom", (e) => say("custom " + (e.target === w) + " " + (e.currentTarget === w) + " " + e.isTrusted));
w.dispatchEvent(new Event("custom"));
process.once("worker", (announced) => say("announced " + (announced === w)));
const aborted = new AbortController();
w.addEventListener("message", () => say("aborted listener ran"), { signal: aborted.signal });
aborted.abort();
w.addEventListener("message", (e) => say("once " + e.data + " " + e.constructor.name + " " + e.isTrusted + " " + (e.target === w)), { once: true });
w.onmessage = (e) => say("handler " + e.data);
w.addEventListener("message", (e) => { if (e.data === 2) { say("listener 2"); w.postMessage("throw"); } });
w.onerror = (e) => say("error " + e.constructor.name + " " + (e instanceof ErrorEvent) + " " + e.message + " " + e.filename.split("/").pop());
w.addEventListener("close", (e) => say("close " + e.constructor.name + " " + e.code + " " + e.wasClean));
w.postMessage(1);
w.postMessage(2);' \
'self.onmessage = (e) => { if (e.data === "throw") throw new Error("boom"); postMessage(e.data); };'

# getHeapSnapshot: the worker's own heap as the engine's JSON text, a whole snapshot each time;
# refused with ERR_WORKER_NOT_RUNNING once the worker ended, bad options throw at once.
row worker_heap_snapshot 0 "options ERR_INVALID_ARG_TYPE ERR_INVALID_ARG_TYPE
snapshots true true true
after close ERR_WORKER_NOT_RUNNING Worker instance not running" "$say"'
const w = new Worker("./worker.mjs");
const codes = [];
for (const bad of [1, { exposeInternals: 1 }]) {
  try { w.getHeapSnapshot(bad); } catch (e) { codes.push(e.code); }
}
say("options " + codes.join(" "));
w.onmessage = async () => {
  const [first, second] = await Promise.all([w.getHeapSnapshot(), w.getHeapSnapshot({ exposeInternals: true })]);
  const a = JSON.parse(first), b = JSON.parse(second);
  say("snapshots " + (a.nodes.length > 1000) + " " + (b.nodes.length > a.nodes.length / 2) + " " + a.nodeClassNames.includes("Marker"));
  w.terminate();
  w.addEventListener("close", () => w.getHeapSnapshot().catch((e) => say("after close " + e.code + " " + e.message)));
};' \
'class Marker {}
globalThis.kept = Array.from({ length: 500 }, () => new Marker());
self.onmessage = () => {};
// From a timer: the entry has finished, so the worker counts as running.
setTimeout(() => postMessage("up"), 0);'

# 'open' comes as the worker starts its entry; a snapshot asked from there is answered once the
# entry (here a busy 300 ms) lets the worker's loop run, not refused as if the worker had ended.
row heap_snapshot_at_open 0 "snapshot true" "$say"'
const w = new Worker("./worker.mjs");
w.addEventListener("open", () => w.getHeapSnapshot().then((s) => say("snapshot " + (JSON.parse(s).nodes.length > 0)), (e) => say("refused " + e.code)).finally(() => w.terminate()));' \
'const end = Date.now() + 300;
while (Date.now() < end);
self.onmessage = () => {};'

# parentPort.unref() lets a listening worker end (at once, or after its last timer); after ref() its
# listening holds the worker until the port is unreferenced again; hasRef() follows, as node's do.
# The parent pings only when the worker asks: a worker still running when a ping comes hears it.
row parent_port_unref 0 "hasRef true false
exit 0
got ping
hasRef false
exit 0
got ping
held
stopping
exit 0" "$say"'
import { Worker } from "node:worker_threads";
const run = (mode) => new Promise((resolve) => {
  const w = new Worker("./worker.mjs", { workerData: mode });
  w.on("message", (m) => (m === "ping me" ? w.postMessage("ping") : m === "held" ? (say("held"), w.postMessage("stop")) : say(m)));
  w.on("exit", (code) => { say("exit " + code); resolve(); });
});
await run("at once");
await run("after timer");
await run("ref again");' \
'import { parentPort, workerData } from "node:worker_threads";
const say = (t) => parentPort.postMessage(t);
let pinged = false;
parentPort.on("message", (m) => {
  if (m === "stop") {
    say("stopping");
    return parentPort.unref();
  }
  pinged = true;
  say("got " + m);
  // No timer is left: only the referenced port holds this worker now.
  if (workerData === "ref again") say("held");
});
if (workerData === "at once") {
  const before = parentPort.hasRef();
  parentPort.unref();
  say("hasRef " + before + " " + parentPort.hasRef());
} else if (workerData === "after timer") {
  parentPort.unref();
  say("ping me");
  // Timers hold the worker until the ping is in; it ends after the last one.
  const wait = () => (pinged ? say("hasRef " + parentPort.hasRef()) : setTimeout(wait, 20));
  setTimeout(wait, 20);
} else {
  parentPort.unref();
  parentPort.ref();
  say("ping me");
}'

# node:worker_threads' filename is a string or a URL: anything else fails in the constructor,
# before a thread starts (node's errors). The Web Worker takes its argument as a string: a String
# object and an object with toString name the script, a URL too.
row specifier_types 0 'TypeError ERR_INVALID_ARG_TYPE The "filename" argument must be of type string or an instance of URL. Received type number (5)
TypeError ERR_INVALID_ARG_TYPE The "filename" argument must be of type string or an instance of URL. Received an instance of Object
TypeError ERR_INVALID_ARG_TYPE The "filename" argument must be of type string or an instance of URL. Received null
TypeError ERR_INVALID_ARG_TYPE The "filename" argument must be of type string or an instance of URL. Received undefined
TypeError ERR_INVALID_ARG_TYPE The "filename" argument must be of type string or an instance of URL. Received type symbol (Symbol(s))
TypeError ERR_INVALID_ARG_TYPE The "filename" argument must be of type string or an instance of URL. Received an instance of String
from a String object 2
from an object with toString 3
from a URL 4' "$say"'
import { Worker as NodeWorker } from "node:worker_threads";
for (const bad of [5, {}, null, undefined, Symbol("s"), new String("./worker.mjs")]) {
  try { new NodeWorker(bad); say("made"); } catch (e) { say(e.name + " " + e.code + " " + e.message); }
}
const specifiers = [["a String object", new String("./worker.mjs")], ["an object with toString", { toString: () => "./worker.mjs" }],
  ["a URL", new URL("./worker.mjs", import.meta.url)]];
const next = (i) => {
  if (i === specifiers.length) return;
  const w = new Worker(specifiers[i][1]);
  w.onmessage = (e) => { say("from " + specifiers[i][0] + " " + e.data); w.terminate(); next(i + 1); };
  w.postMessage(i + 1);
};
next(0);' \
'self.onmessage = (e) => postMessage(e.data + 1);'

exit $((failures > 0))
