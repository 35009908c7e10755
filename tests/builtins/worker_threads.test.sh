# node:worker_threads: workerData, environment data, env, argv and eval reach the worker; the
# process "worker" event and the online/message/exit order; errors thrown in a worker arrive as
# clones; terminate's exit code; the path and option errors; ports made by MessageChannel (clones,
# receiveMessageOnPort, close on both ends, untransferable buffers kept).
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

cat > wt.cjs <<'EOF2'
const { Worker, isMainThread, threadId, workerData, parentPort, setEnvironmentData, SHARE_ENV } = require("worker_threads");
console.log(isMainThread, threadId, workerData, parentPort);
setEnvironmentData("k", { v: 1 });
const w = new Worker(`
const { parentPort, workerData, isMainThread, threadId, getEnvironmentData } = require("worker_threads");
parentPort.postMessage({ workerData, isMainThread, id: threadId > 0, env: getEnvironmentData("k"), foo: process.env.FOO, argv: process.argv.slice(1) });
parentPort.on("message", (m) => { parentPort.postMessage("echo " + m); process.exit(3); });
`, { eval: true, workerData: { a: [1, 2], m: new Map([[1, 2]]) }, env: { FOO: "bar" }, argv: ["x", 1] });
const events = [];
// The process hears of each new worker on the next tick, as in node.
process.once("worker", (announced) => events.push("announced " + (announced === w)));
w.on("online", () => events.push("online"));
w.on("message", (m) => { events.push(JSON.stringify(m, (k, v) => v instanceof Map ? [...v] : v)); if (typeof m === "object") w.postMessage("hi"); });
w.on("exit", (c) => { events.push("exit " + c + " " + w.threadId); console.log(events.join("\n")); });
EOF2
check_run wt 0 "true 0 null null
announced true
online
{\"workerData\":{\"a\":[1,2],\"m\":[[1,2]]},\"isMainThread\":false,\"id\":true,\"env\":{\"v\":1},\"foo\":\"bar\",\"argv\":[\"[worker eval]\",\"x\",\"1\"]}
\"echo hi\"
exit 3 -1" "" wt.cjs

cat > errors.cjs <<'EOF2'
const { Worker } = require("worker_threads");
const e = new Worker("throw new RangeError('boom')", { eval: true });
e.on("error", (err) => console.log("error", err instanceof RangeError, err.message));
e.on("exit", (c) => {
  console.log("exit", c);
  e.terminate().then((v) => {
    console.log("terminate after exit", v);
    const t = new Worker("setInterval(() => {}, 1000)", { eval: true });
    t.on("online", () => t.terminate().then((code) => console.log("terminated", code)));
  });
});
for (const bad of [() => new Worker("x.js"), () => new Worker(5), () => new Worker("1", { eval: true, env: 5 }),
  () => new Worker(new URL("http://x/y.js"))])
  try { bad(); } catch (err) { console.log(err.code, err.message); }
EOF2
check_run errors 0 "ERR_WORKER_PATH The worker script or module filename must be an absolute path or a relative path starting with './' or '../'. Received \"x.js\"
ERR_INVALID_ARG_TYPE The \"filename\" argument must be of type string or an instance of URL. Received type number (5)
ERR_INVALID_ARG_TYPE The \"options.env\" property must be of type object or one of undefined, null, or worker_threads.SHARE_ENV. Received type number (5)
ERR_INVALID_URL_SCHEME The URL must be of scheme file
error true boom
exit 1
terminate after exit undefined
terminated 1" "" errors.cjs

# A worker's uncaught error keeps its own properties (a code, an errno, hidden ones hidden) beside
# what a clone keeps, as node's (all of them dropped when one cannot be cloned, the error still
# arriving); other thrown values arrive as they were.
cat > error_properties.cjs <<'EOF2'
const { Worker } = require("worker_threads");
const cases = [
  "require('trace_events')",
  "throw Object.assign(new Error('c', { cause: 'why' }), { errno: -2, syscall: 'open' })",
  "const e = new TypeError('t'); Object.defineProperty(e, 'code', { value: 'Z' }); throw e",
  "const e = new RangeError('r'); e.fn = () => 1; e.obj = { deep: [1] }; throw e",
  "Promise.reject(Object.assign(new Error('rej'), { code: 'R' }))",
  "const e = new RangeError('x'); e.ctx = { fn() {} }; e.code = 'K'; throw e",
  "const e = new Error('i'); e[0] = 'zero'; e[7] = 7; e.code = 'I'; throw e",
  "throw [1, 2]",
  "throw 42",
];
(async () => {
  for (const code of cases) {
    await new Promise((resolve) => new Worker(code, { eval: true })
      .on("error", (e) => console.log(e?.constructor?.name, JSON.stringify(e), e?.code, e?.cause, e?.message))
      .on("exit", resolve));
  }
})();
EOF2
check_run error_properties 0 'Error {"code":"ERR_TRACE_EVENTS_UNAVAILABLE"} ERR_TRACE_EVENTS_UNAVAILABLE undefined Trace events are unavailable
Error {"errno":-2,"syscall":"open"} undefined why c
TypeError {} Z undefined t
RangeError {"obj":{"deep":[1]}} undefined undefined r
Error {"code":"R"} R undefined rej
RangeError {} undefined undefined x
Error {"0":"zero","7":7,"code":"I"} I undefined i
Array [1,2] undefined undefined undefined
Number 42 undefined undefined undefined' "" error_properties.cjs

cat > ports.cjs <<'EOF2'
const { MessageChannel, receiveMessageOnPort, markAsUntransferable } = require("worker_threads");
const { port1, port2 } = new MessageChannel();
const sent = { a: 1 };
port1.postMessage(sent);
port1.postMessage(2);
const first = receiveMessageOnPort(port2);
console.log(first.message, first.message !== sent, receiveMessageOnPort(port2), receiveMessageOnPort(port2));
for (const bad of [() => receiveMessageOnPort({}), () => port1.postMessage()])
  try { bad(); } catch (err) { console.log(err.code, err.message); }
const buffer = new ArrayBuffer(4);
markAsUntransferable(buffer);
port1.postMessage(buffer, [buffer]);
console.log("kept", buffer.byteLength);
port2.addEventListener("message", (event) => console.log("event", event.data instanceof ArrayBuffer));
port2.on("message", (m) => { console.log("port message", m); if (m === "three") port1.close(); });
port1.on("close", () => console.log("close1"));
port2.on("close", () => console.log("close2"));
port1.postMessage("three");
EOF2
check_run ports 0 "{
  a: 1,
} true {
  message: 2,
} undefined
ERR_INVALID_ARG_TYPE The \"port\" argument must be a MessagePort instance
ERR_MISSING_ARGS Not enough arguments to MessagePort.postMessage
kept 4
event true
port message ArrayBuffer(4) [ 0, 0, 0, 0 ]
event false
port message three
close1
close2" "" ports.cjs

# MessageChannel and MessagePort are globals, node:worker_threads' own classes, not enumerable.
cat > channel_globals.cjs <<'EOF2'
const w = require("worker_threads");
console.log(MessageChannel === w.MessageChannel, MessagePort === w.MessagePort, Object.keys(globalThis).includes("MessageChannel"));
const { port1, port2 } = new MessageChannel();
console.log(port1 instanceof MessagePort);
port2.on("message", (m) => { console.log("got", JSON.stringify(m)); port1.close(); });
port1.postMessage({ a: [1, 2] });
EOF2
check_run channel_globals 0 'true true false
true
got {"a":[1,2]}' "" channel_globals.cjs

# Many workers at once each pipe into process.stdout and stderr: no MaxListenersExceededWarning.
cat > many.cjs <<'EOF2'
const { Worker } = require("worker_threads");
let exits = 0;
for (let i = 0; i < 12; i++) {
  const w = new Worker("console.log('hi'); console.error('e');", { eval: true });
  w.on("exit", () => { if (++exits === 12) setImmediate(() => console.log("exits " + exits)); });
}
EOF2
check_run many 0 "$(printf 'hi\n%.0s' $(seq 12))"$'\n'"exits 12" "" many.cjs
if grep -q MaxListeners "$work/many.err"; then
  printf 'many: a listener warning:\n%s\n' "$(cat "$work/many.err")"
  failures=$((failures + 1))
fi

# 'online' comes as the worker starts: before a blocked top level ends, before its first message,
# before the error of a script that throws at once or is not found (node's order).
cat > online.cjs <<'EOF2'
const { Worker } = require("worker_threads");
const cases = [
  ["loop", "while (true) {}"],
  ["wait", "Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0)"],
  ["post", "require('worker_threads').parentPort.postMessage('hi')"],
  ["throw", "throw new RangeError('boom')"],
  ["missing", null],
];
(function next(i) {
  if (i === cases.length) return;
  const [name, source] = cases[i];
  const w = source === null ? new Worker(__dirname + "/missing-entry.js") : new Worker(source, { eval: true });
  const events = [];
  w.on("online", () => { events.push("online"); if (name === "loop" || name === "wait") w.terminate(); });
  w.on("message", (m) => events.push("message " + m));
  w.on("error", (e) => events.push("error " + (e instanceof RangeError ? e.message : e.code === "MODULE_NOT_FOUND" || /Cannot find module/.test(e.message) ? "not found" : e.message)));
  w.on("exit", (code) => { console.log(name, events.join(", "), "exit", code); next(i + 1); });
})(0);
EOF2
printf '%s\n' "loop online exit 1" "wait online exit 1" "post online, message hi exit 0" "throw online, error boom exit 1" \
  "missing online, error not found exit 1" > online.out
check_run online 0 "$(cat online.out)" "" online.cjs
# Node sends 'online' and a message posted at once on two ports and, on a loaded machine, now and
# then delivers the message first; only that swap of the post row still counts as node's output.
if command -v node >/dev/null; then
  got=$(timeout "$check_timeout" node online.cjs 2>&1 | sed 's/^post message hi, online exit/post online, message hi exit/')
  [ "$got" = "$(cat online.out)" ] || { printf 'online.out is not node'"'"'s output any more:\n%s\n' "$got"; failures=$((failures + 1)); }
fi

exit $((failures > 0))
