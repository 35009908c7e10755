// The hooks hear the process's signal listening and its children as node's handles: a signal's
// listening from its first listener to its last (SIGNALWRAP), with each delivery as its callback,
// and a child (PROCESSWRAP, its exit as its callback) with a handle for each of its pipes.
const { spawn } = require("child_process");

void process.stdout, process.stderr;
const { records, hook, seen, note } = require("./async_hooks_recorder.js")(
  // (The pipes' own requests are left out: here they are not yet those of node's pipes.)
  (type) => /WRAP$/.test(type) && type !== "SHUTDOWNWRAP",
);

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
