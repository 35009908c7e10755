// node:worker_threads: workers made from code (eval), their messages both ways, transfer lists,
// workerData, resourceLimits, errors and exit codes and the events' order; MessageChannel,
// BroadcastChannel, receiveMessageOnPort, markAsUntransferable and the environment data.
const wt = require("worker_threads");
const { Worker, MessageChannel, MessagePort, BroadcastChannel, receiveMessageOnPort } = wt;
const rows = {};
const attempt = (call) => { try { return ["ok", call()]; } catch (error) { return [error.name, error.code, error.message]; } };
const errorFacts = (error) => error && [error.name, error.code, error.message];
// Runs `code` in a worker and records its events until it exits.
function run(code, options, record, onOnline) {
  return new Promise((resolve) => {
    const worker = new Worker(code, { eval: true, ...options });
    // Whether the worker came online is recorded at its exit, not in the event order: node sends
    // 'online' and the worker's first messages on two channels, so either can come first.
    let online = false;
    worker.on("online", () => { online = true; onOnline?.(worker); });
    worker.on("message", (message) => record("message", message));
    worker.on("error", (error) => record("error", errorFacts(error)));
    worker.on("messageerror", (error) => record("messageerror", errorFacts(error)));
    worker.on("exit", (code) => { record("exit", code, online ? "was online" : "never online"); resolve([typeof worker.threadId, worker.threadId > 0]); });
  });
}

rows["exports"] = () => Object.keys(wt).sort();
rows["main thread facts"] = () => [wt.isMainThread, wt.threadId, wt.parentPort, wt.workerData, typeof wt.resourceLimits, Object.keys(wt.resourceLimits), typeof wt.SHARE_ENV];
rows["Worker messages"] = (record) => run("const { parentPort, workerData, isMainThread, threadId } = require('worker_threads'); parentPort.postMessage([workerData, isMainThread, threadId > 0]); parentPort.on('message', (m) => { parentPort.postMessage(m * 2); parentPort.close(); });", { workerData: { a: [1, 2], d: new Date(0), m: new Map([[1, 2]]) } }, record, (worker) => worker.postMessage(21));
rows["Worker error"] = (record) => run("throw new RangeError('inside')", {}, record);
rows["Worker error not an Error"] = (record) => run("throw 42", {}, record);
rows["Worker exit code"] = (record) => run("process.exit(7)", {}, record);
rows["Worker process.exitCode"] = (record) => run("process.exitCode = 3", {}, record);
rows["Worker unhandled rejection"] = (record) => run("Promise.reject(new TypeError('rejected'))", {}, record);
rows["Worker terminate"] = (record) => new Promise((resolve) => {
  const worker = new Worker("setInterval(() => {}, 1000)", { eval: true });
  worker.on("online", () => worker.terminate().then((code) => { record("terminated", code); }));
  worker.on("exit", (code) => { record("exit", code); resolve(); });
});
rows["Worker transfer"] = (record) => run("const { parentPort } = require('worker_threads'); parentPort.once('message', ({ buffer, port }) => { port.postMessage(new Uint8Array(buffer).join(',')); port.once('message', () => { port.close(); parentPort.close(); }); });", {}, record, (worker) => {
  const buffer = new Uint8Array([1, 2, 3]).buffer;
  const { port1, port2 } = new MessageChannel();
  // The worker ends only once its message is seen here: the port and the worker's exit are two
  // channels, so their order is otherwise not settled.
  port1.on("message", (m) => { record("port", m); port1.postMessage("seen"); });
  worker.postMessage({ buffer, port: port2 }, [buffer, port2]);
  record("detached", buffer.byteLength);
});
rows["Worker{resourceLimits}"] = (record) => run("const { resourceLimits, parentPort } = require('worker_threads'); parentPort.postMessage(Object.keys(resourceLimits).sort()); parentPort.close();", { resourceLimits: { maxOldGenerationSizeMb: 64, stackSizeMb: 4 } }, record);
rows["Worker{argv}{env}"] = (record) => run("const { parentPort } = require('worker_threads'); parentPort.postMessage([process.argv.slice(2), process.env.ONLY_HERE]); parentPort.close();", { argv: ["x", 1], env: { ONLY_HERE: "yes" } }, record);
rows["Worker{stdout}"] = (record) => new Promise((resolve) => {
  const worker = new Worker("console.log('printed')", { eval: true, stdout: true });
  let text = "";
  worker.stdout.on("data", (chunk) => { text += chunk; });
  worker.on("exit", (code) => { record("exit", code, text); resolve(); });
});
rows["Worker bad"] = () => [attempt(() => new Worker()), attempt(() => new Worker(1)), attempt(() => new Worker("x.txt")), attempt(() => new Worker("0", { eval: true, argv: 1 })), attempt(() => new Worker("0", { eval: true, env: 1 })), attempt(() => new Worker("0", { eval: true, execArgv: 1 })), attempt(() => new Worker("0", { eval: true, workerData: () => {} })), attempt(() => new Worker("0", { eval: true, transferList: 1 }))];
rows["Worker{resourceLimits} bad"] = () => new Promise((resolve) => { const out = []; for (const limits of [1, { stackSizeMb: "x" }]) { try { const worker = new Worker("0", { eval: true, resourceLimits: limits }); out.push("made"); worker.on("error", () => {}); worker.terminate(); } catch (error) { out.push([error.name, error.code, error.message]); } } setTimeout(() => resolve(out), 50); });
rows["Worker postMessage bad"] = () => new Promise((resolve) => {
  const worker = new Worker("require('worker_threads').parentPort.once('message', () => process.exit(0))", { eval: true });
  const out = [attempt(() => worker.postMessage(() => {})), attempt(() => worker.postMessage(Symbol("s"))), attempt(() => worker.postMessage({}, [1])), attempt(() => { const b = new ArrayBuffer(1); worker.postMessage(b, [b, b]); })];
  worker.postMessage("done");
  worker.on("exit", () => resolve(out));
});
rows["MessageChannel"] = (record) => new Promise((resolve) => {
  const { port1, port2 } = new MessageChannel();
  port2.on("message", (m) => { record("message", m); if (m === "second") { port2.close(); } });
  port2.on("close", () => { record("close"); resolve([port1 instanceof MessagePort, typeof port1.ref, typeof port1.unref, typeof port1.start]); });
  port1.postMessage("first");
  port1.postMessage("second");
});
rows["receiveMessageOnPort"] = () => { const { port1, port2 } = new MessageChannel(); port1.postMessage({ a: 1 }); port1.postMessage(2); const out = [receiveMessageOnPort(port2), receiveMessageOnPort(port2), receiveMessageOnPort(port2), attempt(() => receiveMessageOnPort({}))]; port1.close(); return out; };
rows["markAsUntransferable"] = () => { const buffer = new ArrayBuffer(4); wt.markAsUntransferable(buffer); const { port1, port2 } = new MessageChannel(); const out = [attempt(() => port1.postMessage(buffer, [buffer])), buffer.byteLength, typeof wt.isMarkedAsUntransferable === "function" ? wt.isMarkedAsUntransferable(buffer) : "absent"]; port1.close(); return out; };
rows["MessagePort closed"] = () => { const { port1, port2 } = new MessageChannel(); port1.close(); return [attempt(() => port1.postMessage(1)), attempt(() => port2.postMessage(1))]; };
rows["BroadcastChannel"] = (record) => new Promise((resolve) => {
  const a = new BroadcastChannel("table"); const b = new BroadcastChannel("table");
  b.onmessage = (event) => { record("message", event.data, event.constructor.name); a.close(); b.close(); resolve([a.name, attempt(() => a.postMessage(1))]); };
  a.postMessage({ x: 1 });
});
// An open channel holds the program, as in node: each one made here is closed.
rows["BroadcastChannel bad"] = () => [attempt(() => new BroadcastChannel()), attempt(() => { const channel = new BroadcastChannel(1); const name = channel.name; channel.close(); return name; })];
rows["setEnvironmentData"] = (record) => { wt.setEnvironmentData("key", { v: 1 }); return run("const { getEnvironmentData, parentPort } = require('worker_threads'); parentPort.postMessage(getEnvironmentData('key')); parentPort.close();", {}, record); };
rows["Worker.getHeapSnapshot and performance"] = (record) => new Promise((resolve) => {
  const worker = new Worker("setTimeout(() => {}, 200)", { eval: true });
  worker.on("online", () => { const elu = worker.performance.eventLoopUtilization(); record("elu", Object.keys(elu).sort()); worker.terminate(); });
  worker.on("exit", () => resolve(typeof worker.getHeapSnapshot));
});
rows["Worker ref unref"] = () => new Promise((resolve) => { const worker = new Worker("setTimeout(() => {}, 50)", { eval: true }); const out = [typeof worker.ref, typeof worker.unref, worker.unref(), worker.ref()]; worker.on("exit", (code) => resolve([out, code])); });
const differences = {
  "exports": "no postMessageToThread, which came in node 20.19, after 20.11, the release of the shared suites",
  "Worker{resourceLimits}": "a worker's resourceLimits are the limits it was given; node adds its engine's heap figures for the others, which this engine does not have",
  "Worker{resourceLimits} bad": "resourceLimits that are no object are refused; node takes them and ignores them",
  "Worker bad": "a transferList that is no array is refused; node ignores it",
  "Worker postMessage bad": "a transfer list holding something that is no object fails with a TypeError (\"Type error\") as the Web's postMessage does; node's says ERR_INVALID_TRANSFER_OBJECT \"Found invalid object in transferList\"",
  "markAsUntransferable": "a port's postMessage returns undefined, as the Web's does; node's returns true once the message is queued",
  "MessagePort closed": "a port's postMessage returns undefined, as the Web's does; node's returns true once the message is queued",
};
module.exports = { module: "worker_threads", rows, differences };
