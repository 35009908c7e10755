// The hooks hear the process's signal listening and its children as node's handles: a signal's
// listening from its first listener to its last (SIGNALWRAP), with each delivery as its callback,
// and a child (PROCESSWRAP, its exit as its callback) with a handle for each of its pipes.
const { createHook, executionAsyncId } = require("async_hooks");
const { spawn } = require("child_process");

void process.stdout, process.stderr;
const records = new Map();
const hook = createHook({
  init(id, type, trigger) {
    // (The pipes' own requests are left out: here they are not yet those of node's pipes.)
    if (/WRAP$/.test(type) && type !== "SHUTDOWNWRAP")
      records.set(id, { type, trigger, events: ["init"] });
  },
  before(id) { records.get(id)?.events.push("before"); },
  after(id) { records.get(id)?.events.push("after"); },
  destroy(id) { records.get(id)?.events.push("destroy"); },
}).enable();

const seen = [];
const note = (label) => seen.push(`${label}: ${records.get(executionAsyncId())?.type}`);
const keepAlive = setInterval(() => {}, 60000);

function first() {
  note("first SIGUSR2");
  process.removeListener("SIGUSR2", first);
  process.on("SIGUSR2", second);
  process.kill(process.pid, "SIGUSR2");
}
function second() {
  note("second SIGUSR2");
  process.removeListener("SIGUSR2", second);
  const child = spawn(process.execPath, ["-e", "0"]);
  child.on("exit", () => {
    note("child exit");
    clearInterval(keepAlive);
  });
}
process.on("SIGUSR2", first);
process.kill(process.pid, "SIGUSR2");

process.on("exit", () => {
  hook.disable();
  for (const record of records.values()) {
    const trigger = records.get(record.trigger)?.type ?? "outside";
    // A pipe's reads come as the child writes.
    console.log(`${record.type} (from ${trigger})${record.type === "PIPEWRAP" ? "" : ": " + record.events.join(" ")}`);
  }
  console.log(seen.join("\n"));
});
