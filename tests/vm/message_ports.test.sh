# Message ports, shared memory and broadcast channels between threads: a MessageChannel port given
# to a worker (as worker data and inside a message) carries messages both ways and its close reaches
# the other end; a SharedArrayBuffer is shared, so Atomics.wait in a worker wakes on the parent's
# Atomics.notify; a BroadcastChannel name links the main thread and two workers; the transfer-list
# errors; Blobs, Files and WebAssembly modules and memories in messages; 100 workers with ports
# end without leaving threads behind or growing memory; a worker's standard streams reach its
# parent (piped on, or read from worker.stdout and worker.stderr, and stdin fed from worker.stdin),
# all of the output arriving before the exit event; ports are MESSAGEPORT async resources whose
# hasRef() follows ref, unref and listeners and stays true until their close event; called without
# `new`, MessageChannel and MessagePort throw node's coded errors.
source "${KIV_TEST_DIR:?run this through ctest}/../cli/check_lib.sh" || exit 1

case_() {
  printf '%s\n' "$4" >"$1.js"
  check_run "$1" "$2" "$3" "" "$1.js"
}

case_ same_thread 0 'fs immediate interval listener microtask nextTick script timeout true 20000' '// Messages between two ports of one thread, posted from every phase of the loop (a task, an
// immediate, a timer, a next tick, a microtask, a listener, an I/O callback), are all heard, and
// the process ends once the ports close.
const { MessageChannel } = require("node:worker_threads");
const { port1, port2 } = new MessageChannel();
const heard = [];
const from = ["script", "immediate", "timeout", "nextTick", "microtask", "listener", "fs", "interval"];
port2.on("message", (where) => {
  heard.push(where);
  if (where === "script") port1.postMessage("listener");
  if (heard.length === from.length) {
    port1.close();
  }
});
port1.postMessage("script");
setImmediate(() => port1.postMessage("immediate"));
setTimeout(() => port1.postMessage("timeout"), 5);
process.nextTick(() => port1.postMessage("nextTick"));
queueMicrotask(() => port1.postMessage("microtask"));
require("node:fs").stat(__filename, () => port1.postMessage("fs"));
const interval = setInterval(() => { port1.postMessage("interval"); clearInterval(interval); }, 20);
let closed = false;
port2.on("close", () => closed = true);
// A long exchange that ends only when its last answer arrives: each answer is posted from the
// listener of the other port.
const chain = new MessageChannel();
let left = 20000;
chain.port2.on("message", (n) => chain.port2.postMessage(n + 1));
chain.port1.on("message", (n) => {
  if (--left > 0) return chain.port1.postMessage(n);
  chain.port1.close();
  last = n;
});
let last;
chain.port1.postMessage(0);
process.on("exit", () => console.log(heard.sort().join(" "), closed, last));'

case_ worker_stdio 0 'worker says hi
worker raw
out: "echo:abc\nlog 1 {\"a\":2}\n" err: "to stderr\n"
exit 0 after the output' 'const { Worker, isMainThread } = require("node:worker_threads");
if (isMainThread) {
  const plain = new Worker(__filename, { argv: ["plain"] });
  plain.on("exit", () => {
    const w = new Worker(__filename, { argv: ["echo"], stdin: true, stdout: true, stderr: true });
    let out = "", err = "", ended = 0;
    w.stdout.on("data", (d) => out += d);
    w.stderr.on("data", (d) => err += d);
    w.stdout.on("end", () => ended++);
    w.stderr.on("end", () => ended++);
    w.on("exit", (code) => {
      console.log("out: " + JSON.stringify(out) + " err: " + JSON.stringify(err));
      console.log("exit " + code + (ended === 2 ? " after the output" : " before the output"));
    });
    w.stdin.write("abc");
    w.stdin.end();
  });
} else if (process.argv[2] === "plain") {
  console.log("worker says hi");
  process.stdout.write("worker raw\n");
} else {
  let input = "";
  process.stdin.on("data", (d) => input += d);
  process.stdin.on("end", () => {
    process.stdout.write("echo:" + input + "\n");
    console.log("log", 1, JSON.stringify({ a: 2 }));
    console.error("to stderr");
  });
}'

case_ port_to_worker 0 'main got echo:hi
main got echo:bye
port1 closed
c2 got via-message
c2 closed
exit 1' 'const { MessageChannel, Worker } = require("node:worker_threads");
const { port1, port2 } = new MessageChannel();
const w = new Worker(`
const { parentPort, workerData } = require("node:worker_threads");
workerData.port.on("message", (m) => { workerData.port.postMessage("echo:" + m); if (m === "bye") workerData.port.close(); });
parentPort.on("message", ({ port2 }) => { port2.postMessage("via-message"); port2.close(); });
`, { eval: true, workerData: { port: port2 }, transferList: [port2] });
port1.on("message", (m) => console.log("main got", m));
port1.on("close", () => {
  console.log("port1 closed");
  const c2 = new MessageChannel();
  w.postMessage({ port2: c2.port2 }, [c2.port2]);
  c2.port1.on("message", (m) => console.log("c2 got", m));
  c2.port1.on("close", () => { console.log("c2 closed"); w.terminate(); });
});
port1.postMessage("hi");
port1.postMessage("bye");
w.on("exit", (c) => console.log("exit", c));'

case_ shared_memory 0 'ready
woken ok 42
exit 0' 'const { Worker } = require("node:worker_threads");
const shared = new Int32Array(new SharedArrayBuffer(8));
const w = new Worker(`
const { parentPort, workerData } = require("node:worker_threads");
parentPort.postMessage("ready");
const result = Atomics.wait(workerData, 0, 0, 10000);
Atomics.store(workerData, 1, 42);
parentPort.postMessage(result);
`, { eval: true, workerData: shared });
w.on("message", (m) => {
  if (m === "ready") {
    console.log(m);
    setTimeout(() => { Atomics.store(shared, 0, 1); Atomics.notify(shared, 0); }, 50);
  } else {
    console.log("woken", m, Atomics.load(shared, 1));
  }
});
w.on("exit", (c) => console.log("exit", c));'

case_ broadcast_between_threads 0 'main heard hello from w1
main heard hello from w2
w1 exit 0
w2 exit 0' 'const { Worker, BroadcastChannel } = require("node:worker_threads");
const bc = new BroadcastChannel("room");
const heard = [];
bc.onmessage = (e) => {
  heard.push(e.data);
  if (heard.length === 2) { for (const h of heard.sort()) console.log("main heard", h); bc.postMessage("done"); bc.close(); }
};
let ready = 0;
const exits = [];
for (const name of ["w1", "w2"]) {
  const w = new Worker(`
const { BroadcastChannel, parentPort, workerData } = require("node:worker_threads");
const bc = new BroadcastChannel("room");
bc.addEventListener("message", (e) => {
  if (!(e instanceof MessageEvent)) throw new Error("not a MessageEvent");
  if (e.data === "done") bc.close();
  else if (e.data === "go") bc.postMessage("hello from " + workerData);
});
parentPort.postMessage("ready");
`, { eval: true, workerData: name });
  w.on("message", () => { if (++ready === 2) bc.postMessage("go"); });
  w.on("exit", (c) => { exits.push(name + " exit " + c); if (exits.length === 2) console.log(exits.sort().join("\n")); });
}'

case_ transfer_errors 0 'TypeError ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST Object that needs transfer was found in message but not listed in transferList
DataCloneError Transfer list contains source port
DataCloneError Transfer list contains duplicate MessagePort
moved true false
detached after transfer true
DataCloneError MessagePort in transfer list is already detached
closed sends nothing
copied shared false true' 'const { port1, port2 } = new MessageChannel();
try { structuredClone({ port1 }); } catch (e) { console.log(e.name, e.code, e.message); }
try { port1.postMessage(1, [port1]); } catch (e) { console.log(e.name, e.message); }
const other = new MessageChannel();
try { port1.postMessage(1, [other.port1, other.port1]); } catch (e) { console.log(e.name, e.message); }
const copy = structuredClone({ p: other.port1 }, { transfer: [other.port1] });
console.log("moved", copy.p instanceof MessagePort, copy.p === other.port1);
console.log("detached after transfer", receiveMessageOnPortOf(other.port1) === undefined);
other.port2.close();
try { port1.postMessage(1, [other.port2]); } catch (e) { console.log(e.name, e.message); }
port1.close();
port1.postMessage("dropped");
console.log("closed sends nothing");
const sab = new SharedArrayBuffer(4);
const cloned = structuredClone(sab);
console.log("copied shared", cloned === sab, cloned instanceof SharedArrayBuffer);
copy.p.close();
function receiveMessageOnPortOf(port) { return require("node:worker_threads").receiveMessageOnPort(port); }'

# Blobs and Files travel over their bytes (to a worker and back, and through structuredClone).
case_ blobs 0 'worker read hello text/plain
back File a.txt 5 xy
cloned true 5 hello' 'const { Worker } = require("node:worker_threads");
const w = new Worker(`const { parentPort } = require("node:worker_threads");
parentPort.on("message", async ({ blob, file }) => { parentPort.postMessage({ text: await blob.text(), type: blob.type, file }); });`, { eval: true });
w.on("message", async ({ text, type, file }) => {
  console.log("worker read", text, type);
  console.log("back", file.constructor.name, file.name, file.lastModified, await file.text());
  const copy = structuredClone(new Blob(["hello"]).slice(0, 5));
  console.log("cloned", copy instanceof Blob, copy.size, await copy.text());
  w.terminate();
});
w.postMessage({ blob: new Blob(["hello"], { type: "text/plain" }), file: new File(["xy"], "a.txt", { lastModified: 5 }) });'

# A WebAssembly module goes to a worker by reference and a shared WebAssembly memory is shared;
# structuredClone within one thread refuses the module.
case_ wasm_to_worker 0 'shared true
DataCloneError #<Module> could not be cloned.
worker true 65536 wrote 42' 'const { Worker } = require("node:worker_threads");
const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 5, 4, 1, 3, 1, 1, 7, 10, 1, 6, 109, 101, 109, 111, 114, 121, 2, 0]);
const wasmModule = new WebAssembly.Module(bytes);
const memory = new WebAssembly.Instance(wasmModule).exports.memory;
console.log("shared", memory.buffer instanceof SharedArrayBuffer);
try { structuredClone(wasmModule); } catch (e) { console.log(e.name, e.message); }
const w = new Worker(`const { parentPort } = require("node:worker_threads");
parentPort.once("message", ({ module, memory }) => {
  const own = new WebAssembly.Instance(module).exports.memory;
  new Uint8Array(memory.buffer)[0] = 42;
  parentPort.postMessage({ own: own.buffer.byteLength, isModule: module instanceof WebAssembly.Module });
});`, { eval: true });
w.on("message", (m) => { console.log("worker", m.isModule, m.own, "wrote", new Uint8Array(memory.buffer)[0]); w.terminate(); });
w.postMessage({ module: wasmModule, memory });'

# A listener that awaits each next message hears every one: the microtasks run between two
# messages of one delivery.
case_ awaited_one_by_one 0 'firstMessage lastMessage
firstMessage lastMessage
firstMessage lastMessage' 'const { once } = require("node:events");
const { Worker, MessageChannel } = require("node:worker_threads");
const worker = new Worker(`require("node:worker_threads").parentPort.on("message", ({ port }) => {
  port.postMessage("firstMessage"); port.postMessage("lastMessage"); port.close(); });`, { eval: true });
(async () => {
  for (let i = 0; i < 3; i++) {
    const { port1, port2 } = new MessageChannel();
    worker.postMessage({ port: port2 }, [port2]);
    const [first] = await once(port1, "message");
    const [last] = await once(port1, "message");
    console.log(first, last);
  }
  await worker.terminate();
})();'

# Threads and memory after 100 workers, each given a port, against the figures after 20.
case_ hundred_workers 0 'threads back true
memory kept true' 'const { Worker } = require("node:worker_threads");
const fs = require("node:fs");
const stat = () => { const s = fs.readFileSync("/proc/self/status", "utf8"); return { rss: +s.match(/VmRSS:\s+(\d+)/)[1], threads: +s.match(/Threads:\s+(\d+)/)[1] }; };
async function round(n) {
  for (let i = 0; i < n; i++)
    await new Promise((resolve) => {
      const { port1, port2 } = new MessageChannel();
      const w = new Worker(`const { workerData } = require("node:worker_threads"); workerData.port.postMessage(new Uint8Array(1024));`, { eval: true, workerData: { port: port2 }, transferList: [port2] });
      port1.on("message", () => port1.close());
      w.on("exit", resolve);
    });
}
(async () => {
  await round(20);
  const before = stat();
  await round(100);
  await new Promise((r) => setTimeout(r, 100));
  const after = stat();
  console.log("threads back", after.threads <= before.threads);
  console.log("memory kept", after.rss - before.rss < 64 * 1024 || JSON.stringify([before, after]));
})();'

case_ port_resources 0 'MESSAGEPORT MESSAGEPORT same true
refs false true false true
after close() true true
at close false false
destroyed 2' 'const { createHook } = require("node:async_hooks");
const { MessageChannel } = require("node:worker_threads");
const ports = [], ids = [];
let destroyed = 0;
createHook({
  init(id, type, trigger, resource) { if (type === "MESSAGEPORT") { ports.push(resource); ids.push(id); } },
  destroy(id) { if (ids.includes(id)) destroyed++; },
}).enable();
const { port1, port2 } = new MessageChannel();
console.log("MESSAGEPORT MESSAGEPORT same", ports[0] === port1 && ports[1] === port2);
const refs = [port1.hasRef()];
port1.ref(); refs.push(port1.hasRef());
port1.unref(); refs.push(port1.hasRef());
port1.on("message", () => {}); refs.push(port1.hasRef());
console.log("refs", refs.join(" "));
port2.on("message", () => {});
port1.on("close", () => {
  console.log("at close", port1.hasRef(), port2.hasRef());
  setImmediate(() => console.log("destroyed", destroyed));
});
port2.close();
console.log("after close()", port1.hasRef(), port2.hasRef());'

# A FileHandle in a transfer list moves: a worker reads the file through it; a message nobody
# reads closes its descriptor; a post that fails leaves the handle as it was.
case_ file_handle_transfer 0 'worker read true
unread closed EBADF
failed post DataCloneError kept true' 'const { Worker, MessageChannel, isMainThread, parentPort } = require("node:worker_threads");
const fs = require("node:fs");
if (!isMainThread) {
  parentPort.once("message", async (fh) => {
    const text = String(await fh.readFile());
    await fh.close();
    parentPort.postMessage(text);
  });
} else (async () => {
  const fh = await fs.promises.open(__filename);
  const w = new Worker(__filename);
  w.postMessage(fh, [fh]);
  const text = await new Promise((resolve) => w.once("message", resolve));
  console.log("worker read", text === fs.readFileSync(__filename, "utf8") && fh.fd === -1);
  await w.terminate();
  const unread = await fs.promises.open(__filename);
  const fd = unread.fd;
  const { port1, port2 } = new MessageChannel();
  port1.postMessage(unread, [unread]);
  port2.close();
  await new Promise((resolve) => setTimeout(resolve, 50));
  try { fs.fstatSync(fd); console.log("unread still open"); } catch (e) { console.log("unread closed", e.code); }
  const kept = await fs.promises.open(__filename);
  const channel = new MessageChannel();
  try { channel.port1.postMessage({ kept, f() {} }, [kept]); } catch (e) { console.log("failed post", e.name, "kept", kept.fd >= 0 && (await kept.stat()).isFile()); }
  await kept.close();
  channel.port1.close();
})();'

# Ports are EventTargets with node's on/once/off/emit: `on` listeners get emit()'s value (a
# message's data), an event sent with dispatchEvent() as it is; events show the port as target; a
# listener added with an aborted signal is not called; a `once` listener's call lets the port go.
case_ port_event_target 0 'event target true NodeEventTarget
emit true false
on:Event ael:Event:truetrue:undefined on:7 ael:CustomEvent:truetrue:7
on m1, ael m1 true
counted once 3
none left 0
handler null refs true' 'const { MessageChannel, MessagePort } = require("node:worker_threads");
const { port1, port2 } = new MessageChannel();
console.log("event target", port1 instanceof EventTarget, Object.getPrototypeOf(MessagePort.prototype).constructor.name);
const seen = [];
port1.on("ping", (v) => seen.push("on:" + (v instanceof Event ? v.constructor.name : v)));
port1.addEventListener("ping", (e) => seen.push("ael:" + e.constructor.name + ":" + (e.target === port1) + (e.currentTarget === port1) + ":" + e.detail));
port1.dispatchEvent(new Event("ping"));
console.log("emit", port1.emit("ping", 7), port1.emit("none", 1));
console.log(seen.join(" "));
const ac = new AbortController();
const got = [];
port1.addEventListener("message", (e) => got.push("aborted listener " + e.data), { signal: ac.signal });
port1.on("message", (v) => got.push("on " + v));
port1.addEventListener("message", (e) => got.push("ael " + e.data + " " + (e.target === port1)));
ac.abort();
port2.postMessage("m1");
port1.once("message", () => {
  setImmediate(() => {
    console.log(got.join(", "));
    const f = () => {};
    port1.on("message", f);
    port1.on("message", f);
    console.log("counted once", port1.listenerCount("message"));
    port1.removeAllListeners("message");
    console.log("none left", port1.listenerCount("message"));
    const c = new MessageChannel();
    c.port1.onmessage = null;
    console.log("handler null refs", c.port1.hasRef());
    c.port1.close();
    port1.close();
  });
});'

# The ports of a message: every port of the transfer list, in or out of the data, in the event
# (frozen, the same object as in the data) and working; the port sent away lost its listeners.
case_ transferred_ports 0 'sent port left 0
listed 1 true true
in data 1 true
none 0 true
through the moved port A
and the other B' 'const { MessageChannel } = require("node:worker_threads");
const { port1, port2 } = new MessageChannel();
const a = new MessageChannel(), b = new MessageChannel();
a.port1.on("message", () => {});
const events = [];
port1.addEventListener("message", (e) => events.push(e));
port1.start();
port2.postMessage("only listed", [a.port1]);
port2.postMessage({ inData: b.port1 }, { transfer: [b.port1] });
port2.postMessage("none");
console.log("sent port left", a.port1.listenerCount("message"));
setTimeout(() => {
  const [listed, inData, none] = events;
  console.log("listed", listed.ports.length, listed.ports[0] instanceof MessagePort, Object.isFrozen(listed.ports));
  console.log("in data", inData.ports.length, inData.ports[0] === inData.data.inData);
  console.log("none", none.ports.length, none.ports === none.ports);
  listed.ports[0].on("message", (v) => {
    console.log("through the moved port", v);
    inData.ports[0].on("message", (w) => { console.log("and the other", w); port1.close(); listed.ports[0].close(); inData.ports[0].close(); });
    b.port2.postMessage("B");
  });
  a.port2.postMessage("A");
}, 50);'

# A Worker's messages are MessageEvents on both sides, with the ports given in the transfer list.
case_ worker_message_events 0 'parent: MessageEvent true true "MessageEvent true true {\"hello\":1} 1   " 0   
port reached the worker: pong' 'const { isMainThread, parentPort, MessageChannel } = require("node:worker_threads");
const describe = (e, self) => [e.constructor.name, e.target === self, e.currentTarget === self, JSON.stringify(e.data), e.ports.length, e.origin, e.lastEventId, e.source].join(" ");
if (isMainThread) {
  const w = new Worker(__filename);
  const { port1, port2 } = new MessageChannel();
  w.onmessage = (e) => {
    console.log("parent:", describe(e, w));
    port1.on("message", (v) => { console.log("port reached the worker:", v); port1.close(); w.terminate(); });
  };
  w.postMessage({ hello: 1 }, [port2]);
} else if (process.argv[2] !== "node") {
  onmessage = (e) => {
    const line = describe(e, globalThis);
    e.ports[0].postMessage("pong");
    e.ports[0].close();
    postMessage(line);
  };
}'

# parentPort is a MessagePort: its EventTarget listeners get MessageEvents with the port as target.
case_ parent_port_events 0 'is a MessagePort true true
event MessageEvent one true true
once one
event MessageEvent two true true
last two' 'const { isMainThread, parentPort, Worker, MessagePort } = require("node:worker_threads");
if (isMainThread) {
  const w = new Worker(__filename);
  w.on("message", (v) => { console.log(v); if (v.startsWith("last")) w.terminate(); });
  w.postMessage("one");
  w.postMessage("two");
} else {
  parentPort.postMessage("is a MessagePort " + (parentPort instanceof MessagePort) + " " + (parentPort instanceof EventTarget));
  parentPort.addEventListener("message", function (e) {
    parentPort.postMessage(`event ${e.constructor.name} ${e.data} ${e.target === parentPort} ${this === parentPort}`);
  });
  parentPort.once("message", (v) => parentPort.postMessage("once " + v));
  let n = 0;
  parentPort.on("message", (v) => { if (++n === 2) parentPort.postMessage("last " + v); });
}'

# A port started after its peer closed still hears what was sent before the close.
case_ late_start 0 'got x
close' 'const { port1, port2 } = new MessageChannel();
port2.postMessage("x"); port2.close();
port1.on("close", () => console.log("close"));
setTimeout(() => port1.on("message", (v) => console.log("got", v)), 50);
setTimeout(() => {}, 200);'

# MessageEvent.initMessageEvent: it sets every member, or none while the event is dispatched.
case_ init_message_event 0 'n true 42 true o id true 1 true
p null ["",""] null 0 1
TypeError ERR_MISSING_ARGS Not enough arguments
TypeError undefined Type error
TypeError ERR_INVALID_ARG_TYPE Value is not a sequence
TypeError undefined Type error
TypeError ERR_INVALID_THIS Can only call MessageEvent.initMessageEvent on instances of MessageEvent
during dispatch d 1' 'const { port1 } = new MessageChannel();
const e = new MessageEvent("m", { data: { a: 1 } });
const before = e.data;
e.initMessageEvent("n", true, false, 42, "o", "id", port1, [port1]);
console.log(e.type, e.bubbles, e.data, before !== e.data, e.origin, e.lastEventId, e.source === port1, e.ports.length, Object.isFrozen(e.ports));
e.initMessageEvent("p");
console.log(e.type, e.data, JSON.stringify([e.origin, e.lastEventId]), e.source, e.ports.length, MessageEvent.prototype.initMessageEvent.length);
const rows = [
  () => e.initMessageEvent(),
  () => e.initMessageEvent("x", false, false, 1, "", "", {}),
  () => e.initMessageEvent("x", false, false, 1, "", "", null, 5),
  () => e.initMessageEvent("x", false, false, 1, "", "", null, [{}]),
  () => MessageEvent.prototype.initMessageEvent.call(new Event("x"), "y"),
];
for (const row of rows) {
  try { row(); console.log("no error"); } catch (error) { console.log(error.name, error.code, error.message); }
}
const target = new EventTarget();
const during = new MessageEvent("d", { data: 1 });
target.addEventListener("d", (ev) => { ev.initMessageEvent("changed", false, false, 2); console.log("during dispatch", ev.type, ev.data); });
target.dispatchEvent(during);
port1.close();'

# Messages reach `on` listeners as a dispatch would: one removed by an earlier listener is skipped,
# one that throws (reported as uncaught) keeps no other from the message, and one added by a
# listener hears the next message.
case_ node_listener_order 0 'first 1, third 1, first 2, third 2, second 2, uncaught boom, first 3, third 3, second 3' 'const { port1, port2 } = new MessageChannel();
const seen = [];
process.on("uncaughtException", (e) => seen.push("uncaught " + e.message));
const second = (v) => seen.push("second " + v);
port1.on("message", (v) => { seen.push("first " + v); if (v === 1) port1.off("message", second); if (v === 2) throw new Error("boom"); });
port1.on("message", second);
port1.on("message", (v) => { seen.push("third " + v); if (v === 3) { port1.close(); setImmediate(() => console.log(seen.join(", "))); } });
port2.postMessage(1);
port1.once("message", () => port1.on("message", second));
port2.postMessage(2);
port2.postMessage(3);'

# Values crossing to a worker and back arrive as structuredClone makes them in one thread: plain
# arrays and flat objects (which skip the byte form) keep -0, wide strings, the order of their
# names and an object met twice as one object; the shapes that need the byte form (holes, named
# array properties, getters, null prototypes, nesting, hidden and symbol keys) keep what it keeps.
# Each value crosses wrapped in an object (so the byte form carries it) and then bare (so a plain
# value carries it where it can). A BroadcastChannel's plain message reaches each of two workers
# whole.
case_ plain_values_cross_threads 0 'same 46 of 46
broadcast a:{"k":"v","n":[1,2]} b:{"k":"v","n":[1,2]}' 'const { Worker, isMainThread, parentPort, workerData } = require("node:worker_threads");
const values = {
  ints: () => Array.from({ length: 1000 }, (_, i) => i - 500),
  doubles: () => [1.5, -0, 2.25, 1e308, -Infinity],
  strings: () => ["", "a", "\u00fcn\u00efc\u00f8d\u00e9", "\ud83d\ude00 wide", "x".repeat(300)],
  mixed: () => [1, "two", null, undefined, true, 3.5, -0],
  objects: () => { const o = { a: 1, b: "s" }; return [o, o, { a: 2, b: "t" }, { b: 1, a: 2 }, {}]; },
  wide: () => Object.fromEntries(Array.from({ length: 100 }, (_, i) => ["k" + i, i % 2 ? i : "v" + i])),
  protoKey: () => JSON.parse("{\"__proto__\": 1, \"x\": \"y\", \"\u00e9\": \"\u20ac\"}"),
  rootString: () => "plain string root",
  rootNumber: () => -0,
  empty: () => [],
  holes: () => [1, , 3],
  named: () => Object.assign([1, 2], { extra: "kept" }),
  getter: () => ({ get g() { return "got"; }, x: 1 }),
  nullProto: () => Object.assign(Object.create(null), { a: 1 }),
  nested: () => [[1], { a: { b: 2 } }],
  hidden: () => Object.defineProperty({ a: 1 }, "hidden", { value: 2, enumerable: false }),
  symbols: () => ({ a: 1, [Symbol("s")]: 2 }),
  bigints: () => ({ n: 10n, list: [1n] }),
  dates: () => [new Date(0), "after"],
  subclass: () => { class List extends Array {} return List.from([1, 2]); },
  rootObject: () => ({ a: 1, b: "s", c: null, d: "\u20ac" }),
  sameShapes: () => Array.from({ length: 1000 }, (_, i) => ({ x: i, y: "v" + i })),
  nan: () => [1.5, NaN],
};
function describe(value, seen = new Map()) {
  if (typeof value === "string") return JSON.stringify(value);
  if (typeof value !== "object" || value === null) return Object.is(value, -0) ? "-0" : typeof value + ":" + String(value);
  if (seen.has(value)) return "#" + seen.get(value);
  seen.set(value, seen.size);
  const proto = Object.getPrototypeOf(value);
  const kind = proto === null ? "null" : proto.constructor.name;
  if (value instanceof Date) return "Date:" + value.getTime();
  const keys = Reflect.ownKeys(value).map((k) => {
    const d = Object.getOwnPropertyDescriptor(value, k);
    return String(k) + (d.get ? "=get" : (d.enumerable ? "" : "~") + "=" + describe(d.value, seen));
  });
  const holes = Array.isArray(value) ? Array.from({ length: value.length }, (_, i) => i in value ? "" : "hole" + i).filter(Boolean) : [];
  return kind + "{" + keys.join(",") + "}" + holes.join("");
}
if (isMainThread) {
  const w = new Worker(__filename, { workerData: "echo" });
  const names = Object.keys(values);
  const sent = [...names.map((name) => [name, true]), ...names.map((name) => [name, false])];
  let same = 0, next = 0;
  w.on("message", (data) => {
    const [name, wrapped] = sent[next++];
    const value = wrapped ? data.value : data;
    const want = describe(structuredClone(values[name]()));
    if (describe(value) === want) same++;
    else console.log("differs " + name + (wrapped ? "" : " bare") + "\n got  " + describe(value) + "\n want " + want);
    if (next === sent.length) {
      console.log("same " + same + " of " + sent.length);
      w.terminate();
      broadcast();
    }
  });
  for (const [name, wrapped] of sent) w.postMessage(wrapped ? { name, value: values[name]() } : values[name]());
} else if (workerData === "echo") {
  // Each value goes on again as it arrived, so it crosses twice.
  parentPort.on("message", (data) => parentPort.postMessage(data));
}
function broadcast() {
  const channel = new BroadcastChannel("plain");
  const got = {};
  const workers = ["a", "b"].map((id) => new Worker(__filename, { workerData: id }));
  let ready = 0;
  channel.onmessage = (e) => {
    if (e.data === "ready") {
      if (++ready === 2) channel.postMessage({ k: "v", n: [1, 2] });
      return;
    }
    got[e.data.id] = e.data.json;
    if (Object.keys(got).length === 2) {
      console.log("broadcast a:" + got.a + " b:" + got.b);
      channel.close();
      for (const w of workers) w.terminate();
    }
  };
}
if (!isMainThread && workerData !== "echo") {
  const channel = new BroadcastChannel("plain");
  channel.onmessage = (e) => {
    if (e.data && e.data.k) channel.postMessage({ id: workerData, json: JSON.stringify(e.data) });
  };
  channel.postMessage("ready");
}'

case_ constructors 0 'MessageChannel() TypeError ERR_CONSTRUCT_CALL_REQUIRED Cannot call constructor without `new`
MessagePort() TypeError ERR_CONSTRUCT_CALL_INVALID Constructor cannot be called
new MessagePort() TypeError ERR_CONSTRUCT_CALL_INVALID Constructor cannot be called
true true true true true true true true true MessageChannel 0 MessagePort function
sub heard hi' '// In node, MessageChannel and MessagePort are native: without `new` they throw their own codes; the
// exported constructors are the classes themselves for instances, instanceof, subclasses and constructor.
const wt = require("node:worker_threads");
for (const [name, make] of [["MessageChannel()", () => wt.MessageChannel()], ["MessagePort()", () => wt.MessagePort()], ["new MessagePort()", () => new wt.MessagePort()]]) {
  try { make(); console.log(name, "returned"); } catch (e) { console.log(name, e.name, e.code, e.message); }
}
class Sub extends MessageChannel {}
const sub = new Sub();
const channel = new MessageChannel();
console.log(MessageChannel === wt.MessageChannel, MessagePort === wt.MessagePort, channel instanceof MessageChannel, channel.port1 instanceof MessagePort,
  channel.port1.constructor === MessagePort, channel.constructor === MessageChannel, Object.getPrototypeOf(sub) === Sub.prototype, sub instanceof MessageChannel,
  sub.port2 instanceof MessagePort, MessageChannel.name, MessageChannel.length, MessagePort.name, typeof MessagePort.prototype.postMessage);
sub.port1.on("message", (m) => { console.log("sub heard", m); sub.port1.close(); channel.port1.close(); });
sub.port2.postMessage("hi");'

exit $((failures > 0))
